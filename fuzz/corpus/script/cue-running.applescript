tell application id "com.figure53.QLab.5"
	tell front workspace
		set myCue to first cue whose uniqueID is "G1"
		set isRunning to running of myCue
		return isRunning
	end tell
end tell
