try
	set barTime to {{barTime}}
on error
	display dialog "There has been an error. Is Tavro Running?"
	return
end try
tell application id "com.figure53.QLab.5" to tell front workspace
	set myCue to first cue whose uniqueID is "{{cueID}}"
	load myCue time barTime
	set standby to {{standby}}
	if standby is false then
		set preWait to {{preWait}}
		delay preWait
		start myCue
	end if
end tell
