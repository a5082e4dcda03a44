if application id "com.figure53.QLab.5" is running then
	tell application id "com.figure53.QLab.5" to tell front workspace
		repeat with aCue in cues
			if q number of aCue is "Tavro" then
				delete aCue
				exit repeat
			end if
		end repeat
		make type "Script"
		set newCue to last item of (selected as list)
		set q number of newCue to "Tavro"
		set q name of newCue to "Tavro Script - created by Tavro App"
		set script source of newCue to "tell application \"Tavro\" to run Tavro"
		display dialog "Tavro Cue has been reset - please give it a hotkey trigger!"
	end tell
end if
