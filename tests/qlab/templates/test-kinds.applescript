set t to "{{name}}"
set n to {{count}}
set d to {{seconds}}
set b to {{flag}}
display dialog "{{name}}" & "{{other}}"
