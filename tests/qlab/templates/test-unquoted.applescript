set t to {{name}}
