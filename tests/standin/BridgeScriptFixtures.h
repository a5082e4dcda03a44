// Our own versions of every script that the application runs in QLab, built as the application
// builds them (values escaped into literals), so that the stand-in is known to run each construct.
#pragma once

#include "base/TextFormat.h"

#include <QString>
#include <QStringList>

namespace tavro::standin::fixtures {

// Wraps a value as a quoted script string literal, with escapeAppleScriptString handling
// characters such as quotes so they don't close the literal early. Every fixture below inserts ids
// and texts through this.
inline QString lit(const QString& value) {
    return QLatin1Char('"') + escapeAppleScriptString(value) + QLatin1Char('"');
}

// Returns one of three fixed texts: no workspace, a workspace without a cue numbered "Tavro", or
// both found. The loop returns at the first matching cue.
inline QString statusScript() {
    return QStringLiteral(R"(tell application "QLab"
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
end tell)");
}

// Lists {uniqueID, name} pairs of the Group cues that count as songs. A Group qualifies if it has
// a MIDI File child, or if it has both an Audio child and a Memo child. A Group holding only a
// Memo is left out.
inline QString validGroupCuesScript() {
    return QStringLiteral(R"(tell application "QLab"
	set theWorkspace to front workspace
	set allCues to cues of theWorkspace
	set resultList to {}
	repeat with aCue in allCues
		if q type of aCue is "group" then
			set isValid to false
			set hasAudio to false
			set hasMemo to false
			repeat with childCue in cues of aCue
				set childType to q type of childCue
				if childType is "midi file" then
					set isValid to true
					exit repeat
				else if childType is "audio" then
					set hasAudio to true
				else if childType is "memo" then
					set hasMemo to true
				end if
			end repeat
			if hasAudio and hasMemo then set isValid to true
			if isValid then
				set end of resultList to {uniqueID of aCue, q name of aCue}
			end if
		end if
	end repeat
	return resultList
end tell)");
}

// Describes one song Group as comma-separated text. "Remote" and "Chase" look the Group up by
// cueID, and any other source takes the last selected cue. The first MIDI File or Memo child
// decides the form: path, bar, offset and id, or bar, tempo, numerator, denominator, offset and
// id. A Memo's notes must split on "," into exactly four parts, such as "1, 120, 4, 4". The bar
// comes from a dialog defaulting to lastBar, from remoteBar, or from the offset. %3 appears twice,
// and arg() fills both.
inline QString cueInfoScript(qint64 lastBar, const QString& requestSource, qint64 remoteBar,
                             const QString& cueID) {
    return QStringLiteral(R"(tell application id "com.figure53.QLab.5"
	tell front workspace
		set requestSource to %1
		set lastBar to %2
		set cueFound to "false"
		set selectedCues to ""
		try
			if requestSource is "Remote" then
				set selectedCues to first cue whose uniqueID is %3
			else if requestSource is "Chase" then
				set selectedCues to first cue whose uniqueID is %3
			else
				set selectedCues to last item of (selected as list)
			end if
		on error
			return "ERROR: no cue selected"
		end try
		if selectedCues is not {} then
			set groupCue to first item of selectedCues
		else
			return "ERROR: No cue selected"
		end if
		if q type of groupCue is "Group" then
			set myID to uniqueID of groupCue
			repeat with childCue in cues of groupCue
				if q type of childCue is "MIDI File" then
					set cueType to "MIDI"
					set myPath to POSIX path of (file target of childCue)
					set myOffset to notes of childCue
					set cueFound to "true"
					exit repeat
				else if q type of childCue is "memo" then
					set cueType to "MEMO"
					set oldDelimiters to AppleScript's text item delimiters
					set AppleScript's text item delimiters to ","
					set memoParts to text items of (notes of childCue)
					set AppleScript's text item delimiters to oldDelimiters
					if (count of memoParts) is not 4 then
						return "ERROR: Please make the notes of the memo cue in the format 'first bar of the score, tempo, numerator, denominator'"
					end if
					set myOffset to item 1 of memoParts
					set tempo to item 2 of memoParts
					set numerator to item 3 of memoParts
					set denominator to item 4 of memoParts
					set cueFound to "true"
					exit repeat
				end if
			end repeat
			if cueFound is "false" then
				return "ERROR: Cannot find MIDI File or Memo Cue in the Group"
			end if
		else
			return "ERROR: Selected cue is not a group"
		end if
		if myOffset is "" then set myOffset to 1
		if requestSource is "QLab" then
			with timeout of 1000 seconds
				set dialogResult to display dialog "Enter bar number." default answer lastBar with title "Drevaline Sound Design" with icon 1 buttons {"Cancel", "OK"} default button "OK" cancel button "Cancel"
			end timeout
			set barNumber to text returned of dialogResult
		else if requestSource is "Remote" then
			set barNumber to %4 as string
		else if requestSource is "Chase" then
			set barNumber to myOffset
		end if
	end tell
end tell
if cueType is "MIDI" then
	return myPath & ", " & barNumber & ", " & myOffset & ", " & myID
else
	return barNumber & ", " & tempo & ", " & numerator & ", " & denominator & ", " & myOffset & ", " & myID
end if)")
        .arg(lit(requestSource), formatInteger(lastBar), lit(cueID), formatInteger(remoteBar));
}

// Returns the running property of the cue with the given uniqueID.
inline QString isCueRunningScript(const QString& cueID) {
    return QStringLiteral(R"(tell application id "com.figure53.QLab.5"
	tell front workspace
		set myCue to first cue whose uniqueID is %1
		set isRunning to running of myCue
		return isRunning
	end tell
end tell)")
        .arg(lit(cueID));
}

// Shows the cue's action elapsed in a dialog before answering, so a scripted responder needs a
// reply queued. It returns true only when more than one second has elapsed.
inline QString isLoadedToTimeScript(const QString& cueID) {
    return QStringLiteral(R"(tell application id "com.figure53.QLab.5"
	tell front workspace
		set myCue to first cue whose uniqueID is %1
		set elapsed to action elapsed of myCue
		display dialog elapsed
		if elapsed > 1 then
			return true
		else
			return false
		end if
	end tell
end tell)")
        .arg(lit(cueID));
}

// Returns the slice markers of the given Group's first Audio child; the repeat stops at that cue.
inline QString sliceInfoScript(const QString& cueID) {
    return QStringLiteral(R"(tell application id "com.figure53.QLab.5"
	tell front workspace
		set myGroupCue to first cue whose uniqueID is %1
		set childCues to cues of myGroupCue
		repeat with childCue in childCues
			if q type of childCue is "Audio" then
				set mySlices to slice markers of childCue
				exit repeat
			end if
		end repeat
		return mySlices
	end tell
end tell)")
        .arg(lit(cueID));
}

// Returns the last slice play count of the given Group's first Audio child.
inline QString lastSlicePlayCountScript(const QString& cueID) {
    return QStringLiteral(R"(tell application id "com.figure53.QLab.5"
	tell front workspace
		set myGroupCue to first cue whose uniqueID is %1
		set childCues to cues of myGroupCue
		repeat with childCue in childCues
			if q type of childCue is "Audio" then
				set lastSlicePlayCount to last slice play count of childCue
				exit repeat
			end if
		end repeat
		return lastSlicePlayCount
	end tell
end tell)")
        .arg(lit(cueID));
}

// Loads the cue to barTime and, unless standby is set, waits preWait and starts it. The try around
// the first set shows a dialog and returns without touching the cue when barTime's text doesn't
// evaluate. The flag goes in as a bare true or false, so standby false makes the condition read
// "false is false" and the cue starts.
inline QString loadTimeAndStartScript(const QString& cueID, double barTime, bool standby, double preWait) {
    return QStringLiteral(R"(try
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
end tell)")
        .arg(formatDouble(barTime), lit(cueID), standby ? QStringLiteral("true") : QStringLiteral("false"),
             formatDouble(preWait));
}

// Shows the text in a dialog with a fixed title; the text goes in through lit().
inline QString messageScript(const QString& text) {
    return QStringLiteral("tell application id \"com.figure53.QLab.5\" to tell front workspace\n"
                          "display dialog %1 with title \"Tavro\"\nend tell")
        .arg(lit(text));
}

// Emits two lines per id, a lookup and a panic, so two ids give four lines inside the tell. With
// no ids the tell block is empty, with no blank line between tell and end tell.
inline QString panicScript(const QStringList& cueIDs) {
    QStringList lines;
    for (const QString& id : cueIDs)
        lines << QStringLiteral("set myCue to first cue whose uniqueID is ") + lit(id)
              << QStringLiteral("panic myCue");
    return QStringLiteral("tell application id \"com.figure53.QLab.5\" to tell front workspace\n") +
           (lines.isEmpty() ? QString() : lines.join(QLatin1Char('\n')) + QLatin1Char('\n')) +
           QStringLiteral("end tell");
}

// Makes body run only when the application is running, inside a tell to its front workspace. body
// is inserted as given, so callers supply their own indentation, two tabs here.
inline QString framed(const QString& body) {
    return QStringLiteral("if application id \"com.figure53.QLab.5\" is running then\n"
                          "\ttell application id \"com.figure53.QLab.5\" to tell front workspace\n") +
           body + QStringLiteral("\n\tend tell\nend if");
}

// Deletes the first cue numbered "Tavro", if there is one, and makes a fresh Script cue. It takes
// the new cue as the last selected item, sets its number, name and source, and then asks the user
// by dialog to give it a hot key.
inline QString resetMainScriptCueScript() {
    return framed(QStringLiteral(R"(		repeat with c in cues
			if q number of c is "Tavro" then
				delete c
				exit repeat
			end if
		end repeat
		make type "Script"
		set newCue to last item of (selected as list)
		set q number of newCue to "Tavro"
		set q name of newCue to "Tavro Script - created by Tavro App"
		set script source of newCue to "tell application \"Tavro\" to run Tavro"
		display dialog "Tavro Cue has been reset - please give it a hotkey trigger!")"));
}

// legacy picks how the current time is read: a python3 one-liner, or whole seconds from date plus
// nanoseconds divided by 1.0E+9. Either way, the parent Group of the last active cue supplies the
// id and elapsed time sent to the chase command.
inline QString chaseCueSource(bool legacy) {
    const QString time =
        legacy ? QStringLiteral(
                     "\t\tset unixTime to do shell script \"python3 -c 'import time; print(time.time())'\"\n")
               : QStringLiteral("\t\tset sec to do shell script \"date +%s\"\n"
                                "\t\tset nsec to do shell script \"date +%N\"\n"
                                "\t\tset unixTime to (sec as number) + ((nsec as number) / 1.0E+9)\n");
    return QStringLiteral("tell application \"QLab\"\n\ttell front workspace\n") + time +
           QStringLiteral("\t\tset thisCue to last item of (active cues as list)\n"
                          "\t\tset myParent to parent of thisCue\n"
                          "\t\tset myID to uniqueID of myParent\n"
                          "\t\tset elapsedTime to action elapsed of myParent\n"
                          "\tend tell\nend tell\n"
                          "tell application \"Tavro\"\n"
                          "\tchase Tavro cue ID myID go time unixTime elapsed elapsedTime\n"
                          "end tell");
}

// Like chaseCueSource without the time: it sends the parent Group's id of the last active cue to
// the devamp command.
inline QString devampCueSource() {
    return QStringLiteral("tell application \"QLab\"\n\ttell front workspace\n"
                          "\t\tset thisCue to last item of (active cues as list)\n"
                          "\t\tset myParent to parent of thisCue\n"
                          "\t\tset myID to uniqueID of myParent\n"
                          "\tend tell\nend tell\n"
                          "tell application \"Tavro\"\n\tdevamp Tavro cue ID myID\nend tell");
}

// Makes a Script cue and sets its name and source through lit(), so the quotes inside a source
// such as chaseCueSource's are escaped within one literal.
inline QString makeCueScript(const QString& name, const QString& source) {
    return framed(QStringLiteral("\t\tmake type \"Script\"\n"
                                 "\t\tset newCue to last item of (selected as list)\n"
                                 "\t\tset q name of newCue to %1\n"
                                 "\t\tset script source of newCue to %2")
                      .arg(lit(name), lit(source)));
}

// legacy defaults to false, so the default chase cue reads the time with date.
inline QString makeChaseCueScript(bool legacy = false) {
    return makeCueScript(QStringLiteral("Tavro Chase - put me in your playback group"),
                         chaseCueSource(legacy));
}

inline QString makeDevampCueScript() {
    return makeCueScript(QStringLiteral("Tavro Devamp - Trigger with devamp cue"), devampCueSource());
}

} // namespace tavro::standin::fixtures
