set AppleScript's text item delimiters to {", ", ";"}
set parts to text items of "1, 120;4, 4"
set AppleScript's text item delimiters to ""
set total to 0
repeat with p in parts
	set total to total + (p as number) * 2 - 1 / 4
	if total > 100 or total < -5 and not (p = "4") then exit repeat
end repeat
set joined to (parts as text) & linefeed & tab & quote & space & return
set x to {1, "2", {3, {4.5, true}}, missing value} & {item 2 of parts}
return {total, count of joined, first item of x, last item of x, item -2 of x, (count x) ≥ 3, "a" ≠ "A", x as list, 7 & 8}
