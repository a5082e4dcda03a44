if application id "com.figure53.QLab.5" is running then
	tell application id "com.figure53.QLab.5" to tell front workspace
		make type "Script"
		set newCue to last item of (selected as list)
		set q name of newCue to "Tavro Chase - put me in your playback group"
		set script source of newCue to "tell application \"QLab\"
	tell front workspace
		set sec to do shell script \"date +%s\"
		set nsec to do shell script \"date +%N\"
		set unixTime to (sec as number) + ((nsec as number) / 1.0E+9)
		set thisCue to last item of (active cues as list)
		set myParent to parent of thisCue
		set myID to uniqueID of myParent
		set elapsedTime to action elapsed of myParent
	end tell
end tell
tell application \"Tavro\"
	chase Tavro cue ID myID go time unixTime elapsed elapsedTime
end tell"
	end tell
end if
