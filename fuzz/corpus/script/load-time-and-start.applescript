try
	set barTime to 4.5
on error
	display dialog "There has been an error. Is Tavro Running?"
	return
end try
tell application id "com.figure53.QLab.5" to tell front workspace
	set myCue to first cue whose uniqueID is "G1"
	load myCue time barTime
	set standby to false
	if standby is false then
		set preWait to 0.0
		delay preWait
		start myCue
	end if
end tell
