tell application id "com.figure53.QLab.5" to tell front workspace
{{panicLines}}
end tell
