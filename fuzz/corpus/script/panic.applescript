tell application id "com.figure53.QLab.5" to tell front workspace
set myCue to first cue whose uniqueID is "G1"
panic myCue
set myCue to first cue whose uniqueID is "G2"
panic myCue
end tell
