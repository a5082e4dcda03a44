tell application "QLab"
	if (count of workspaces) > 0 then
		tell front workspace
			repeat with c in cues
				if q number of c is "Tavro" then
					return "workspace and cue found"
				end if
			end repeat
			return "workspace no cue"
		end tell
	else
		return "no workspace"
	end if
end tell