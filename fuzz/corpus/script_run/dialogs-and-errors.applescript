tell application "QLab"
	with timeout of 30 seconds
		set reply to display dialog "Bar?" default answer "12" with title "Tavro" with icon 1 buttons {"Cancel", "OK"} default button "OK" cancel button "Cancel" giving up after 5
	end timeout
	try
		set bar to (text returned of reply) as number
	on error message number code
		set bar to 0
	end try
	if gave up of reply then return "gave up"
	return {bar, button returned of reply}
end tell
