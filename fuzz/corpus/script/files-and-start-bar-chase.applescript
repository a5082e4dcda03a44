tell application id "com.figure53.QLab.5"
	tell front workspace
		set requestSource to "Chase"
		set lastBar to 12
		set remoteBar to 8
		set cueFound to "false"
		set selectedCues to ""
		try
			if requestSource is "Remote" then
				set selectedCues to first cue whose uniqueID is "G2"
			else
				if requestSource is "Chase" then
					set selectedCues to first cue whose uniqueID is "G2"
				else
					set selectedCues to last item of (selected as list)
				end if
			end if
		on error
			return "ERROR: no cue selected"
		end try
		if selectedCues is not {} then
			set groupCue to first item of (selectedCues as list)
		else
			return "ERROR: No cue selected"
		end if
		if q type of groupCue is "Group" then
			set myID to uniqueID of groupCue
			repeat with childCue in cues of groupCue
				if q type of childCue is "MIDI File" then
					set cueType to "MIDI"
					set myPath to POSIX path of (file target of childCue)
					set myOffset to notes of childCue
					set cueFound to "true"
					exit repeat
				end if
				if q type of childCue is "memo" then
					set cueType to "MEMO"
					set savedDelimiters to AppleScript's text item delimiters
					set AppleScript's text item delimiters to ","
					set memoValues to text items of (notes of childCue)
					set AppleScript's text item delimiters to savedDelimiters
					if (count of memoValues) is not 4 then
						return "ERROR: Please make the notes of the memo cue in the format 'first bar of the score, tempo, numerator, denominator'"
					end if
					set myOffset to item 1 of memoValues
					set tempo to item 2 of memoValues
					set numerator to item 3 of memoValues
					set denominator to item 4 of memoValues
					set cueFound to "true"
					exit repeat
				end if
			end repeat
			if cueFound is "false" then
				return "ERROR: Cannot find MIDI File or Memo Cue in the Group"
			end if
		else
			return "ERROR: Selected cue is not a group"
		end if
		if myOffset is "" then
			set myOffset to "1"
		end if
		if requestSource is "QLab" then
			with timeout of 1000 seconds
				set dialogReply to display dialog "Enter bar number." default answer lastBar with title "Drevaline Sound Design" with icon 1 buttons {"Cancel", "OK"} default button "OK" cancel button "Cancel"
			end timeout
			set barNumber to text returned of dialogReply
		else
			if requestSource is "Remote" then
				set barNumber to remoteBar as string
			else
				if requestSource is "Chase" then
					set barNumber to myOffset
				end if
			end if
		end if
	end tell
end tell
if cueType is "MIDI" then
	return myPath & ", " & barNumber & ", " & myOffset & ", " & myID
else
	return barNumber & ", " & tempo & ", " & numerator & ", " & denominator & ", " & myOffset & ", " & myID
end if
