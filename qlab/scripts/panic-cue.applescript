set myCue to first cue whose uniqueID is "{{cueID}}"
panic myCue
