tell x
{{lines}}
end tell
