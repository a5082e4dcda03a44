tell application "QLab"
	if (count of workspaces) > 0 then
		tell front workspace
			repeat with aCue in cues
				if q number of aCue is "Tavro" then
					return "workspace and cue found"
				end if
			end repeat
		end tell
		return "workspace no cue"
	else
		return "no workspace"
	end if
end tell
