if application id "com.figure53.QLab.5" is running then
	tell application id "com.figure53.QLab.5" to tell front workspace
		make type "Script"
		set newCue to last item of (selected as list)
		set q name of newCue to "Tavro Devamp - Trigger with devamp cue"
		set script source of newCue to "tell application \"QLab\"
	tell front workspace
		set thisCue to last item of (active cues as list)
		set myParent to parent of thisCue
		set myID to uniqueID of myParent
	end tell
end tell
tell application \"Tavro\"
	devamp Tavro cue ID myID
end tell"
	end tell
end if
