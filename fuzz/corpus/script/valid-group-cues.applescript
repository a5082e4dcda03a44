tell application "QLab"
	set theWorkspace to front workspace
	set allCues to cues of theWorkspace
	set resultList to {}
	repeat with aCue in allCues
		if q type of aCue is "group" then
			set isValid to false
			set hasAudio to false
			set hasMemo to false
			repeat with childCue in cues of aCue
				set childType to q type of childCue
				if childType is "midi file" then
					set isValid to true
					exit repeat
				end if
				if childType is "audio" then
					set hasAudio to true
				end if
				if childType is "memo" then
					set hasMemo to true
				end if
			end repeat
			if hasAudio then
				if hasMemo then
					set isValid to true
				end if
			end if
			if isValid then
				set cuePair to {uniqueID of aCue, q name of aCue}
				set resultList to resultList & {cuePair}
			end if
		end if
	end repeat
	return resultList
end tell
