tell application id "com.figure53.QLab.5" to tell front workspace
	set c to last item of (selected as list)
	set q name of c to "Renamed " & q number of c
	load c time 4.5
	start c
	set isRunning to running of c
	set elapsed to action elapsed of c
	set kinds to {}
	repeat with child in cues of c
		set end of kinds to q type of child
		if q type of child is "MIDI File" then set p to POSIX path of (file target of child)
	end repeat
	make type "Script"
	set newCue to last item of (selected as list)
	set script source of newCue to "tell application \"Tavro\" to devamp Tavro cue ID \"G1\""
	start newCue
	delete (first cue whose uniqueID is "G3")
	panic c
	return {kinds, count of cues, uniqueID of parent of (first cue whose uniqueID is "A2")}
end tell
