try
	set barTime to %1
on error
	display dialog "There has been an error. Is Tavro Running?"
	return
end try
tell application id "com.figure53.QLab.5" to tell front workspace
	set myCue to first cue whose uniqueID is %2
	load myCue time barTime
	if %3 is false then
		delay %4
		start myCue
	end if
end tell