tell application id "com.figure53.QLab.5" to tell front workspace
	display dialog "{{message}}" with title "Tavro"
end tell
