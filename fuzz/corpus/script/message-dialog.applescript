tell application id "com.figure53.QLab.5" to tell front workspace
	display dialog "Bar 9: \"vamp\" \\ hold" with title "Tavro"
end tell
