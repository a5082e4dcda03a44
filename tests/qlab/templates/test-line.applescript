do "{{cueID}}"
again
