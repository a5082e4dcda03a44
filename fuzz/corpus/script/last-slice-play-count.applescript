tell application id "com.figure53.QLab.5"
	tell front workspace
		set myGroupCue to first cue whose uniqueID is "G1"
		set childCues to cues of myGroupCue
		repeat with childCue in childCues
			if q type of childCue is "Audio" then
				set lastSlicePlayCount to last slice play count of childCue
				exit repeat
			end if
		end repeat
		return lastSlicePlayCount
	end tell
end tell
