tell application "QLab"
	tell front workspace
		start (first cue whose uniqueID is "X2")
		set thisCue to last item of (active cues as list)
		set myParent to parent of thisCue
		set myID to uniqueID of myParent
		set elapsedTime to action elapsed of myParent
	end tell
end tell
delay 0.5
tell application "Tavro"
	chase Tavro cue ID myID go time 1.7E+9 elapsed elapsedTime
	devamp Tavro cue ID myID
	set answer to run Tavro
end tell
if application id "com.figure53.QLab.5" is running then return answer
