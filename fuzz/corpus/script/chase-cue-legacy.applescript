if application id "com.figure53.QLab.5" is running then
	tell application id "com.figure53.QLab.5" to tell front workspace
		make type "Script"
		set newCue to last item of (selected as list)
		set q name of newCue to "Tavro Chase - put me in your playback group"
		set script source of newCue to "tell application \"QLab\"
	tell front workspace
		set unixTime to do shell script \"python3 -c 'import time; print(time.time())'\"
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
