tell application id "com.figure53.QLab.5"
	tell front workspace
		set myCue to first cue whose uniqueID is "G1"
		set elapsed to action elapsed of myCue
		display dialog elapsed
		if elapsed > 1 then
			return true
		else
			return false
		end if
	end tell
end tell
