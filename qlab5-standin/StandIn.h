// The QLab 5 stand-in: a workspace model and an interpreter for the AppleScript that the
// system's scripts and its Script cues use. The program hosts it; tests use it in-process.
#pragma once

#include "base/Clock.h"
#include "qlab/ScriptRunner.h"
#include "qlab5-standin/DialogResponder.h"
#include "qlab5-standin/ScriptInterpreter.h"
#include "qlab5-standin/TavroLink.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>

namespace tavro::standin {

class StandInPrivate;

class StandIn : public QObject, public tavro::ScriptRunner {
    Q_OBJECT
public:
    // The collaborators must outlive the stand-in. The responder and the link are called on the
    // thread of the script that shows the dialog or sends the command. The first run that meets
    // one of the environment's limits is noted on standard output, once.
    StandIn(DialogResponder& dialogs, TavroLink& tavro, const tavro::Clock& clock,
            ScriptEnvironment environment = {});
    // Waits for the Script cues still running: a responder must answer (or cancel) any dialog
    // that one of them shows, or this waits for it.
    ~StandIn() override;

    // Replaces every workspace with those of the JSON document; relative file targets resolve
    // against baseDir. False, with the workspaces unchanged and an error naming the fault
    // (e.g. "cue 3: missing \"type\""), on a bad document.
    //
    // { "workspaces": [ { "name": …, "selected": [uniqueID…],
    //     "cueLists": [ { "name": …, "uniqueID": …, "cues": [ cue… ] } ] } ] }
    // A cue: "uniqueID" and "type" ("Group", "MIDI File", "Memo", "Audio" or "Script") are
    // required; "number", "name", "notes", "fileTarget", "scriptSource" (texts), "duration"
    // (seconds), "sliceMarkers" ([[time, play count]…]), "lastSlicePlayCount" (1 when absent)
    // and, for a Group, "cues" are optional. Unknown fields are errors. The first workspace is
    // the front one; no workspaces is QLab running without one. uniqueIDs are unique per workspace.
    //
    // Playback: a started cue plays from its loaded time (else 0) on the clock and stops at the
    // end of its duration (none: until stopped). A Memo cue ends as it starts. A Group starts its
    // children and, without a duration of its own, runs while one of them runs. A Script cue runs
    // while its source runs. Loading stops a playing cue and prepares it (and its children) at the
    // time; panic stops the cue and its children at once.
    //
    // A loaded workspace may still hold cues that cannot play: each MIDI File cue whose file is
    // missing (or that has none) is flagged in its row and named in a warning.
    bool loadWorkspaceJson(const QByteArray& json, const QString& baseDir, QString* error,
                           QStringList* warnings = nullptr);
    // As above from a file; relative file targets resolve against the file's folder. The error
    // names the file and the fault.
    bool loadWorkspaceFile(const QString& path, QString* error, QStringList* warnings = nullptr);

    // Compiles and runs the source once. Thread safe; concurrent runs are allowed. A cue or a
    // workspace that the script returns comes back as the text that names it (cue id "X").
    // A compile error is a failed run with "line L, column C: message" as its error text; only
    // a source that is not valid text cannot be made.
    ScriptOutcome run(const QString& source) override;

    // For the program's window (GUI thread).
    struct CueRow {
        QString uniqueID, number, name, type;
        QString problem; // empty, or why the cue cannot play ("file missing")
        int depth = 0;   // 0 for a cue that stands directly in its cue list
        bool running = false;
        bool selected = false;
        double elapsed = 0.0;
    };
    QString frontWorkspaceName() const;   // empty when no workspace is open
    QList<CueRow> cueRows() const;        // front workspace, QLab's order, depth-first
    void select(const QString& uniqueID); // the selection becomes that one cue; unknown IDs are ignored
    void go(); // as QLab's GO: starts the last selected cue; Script cues run their source on a worker thread
    void start(const QString& uniqueID); // as a hotkey trigger: starts that cue, the selection stays
    void stopAll();                      // stops every cue of the front workspace at once
    void panicAll();                     // the same: the stand-in does not fade

    // True once no Script cue is running any more, false after timeoutMs (-1: no limit).
    bool waitForScriptCues(int timeoutMs = -1);

signals:
    // A Script cue's source has ended (emitted on the worker thread). errorText is empty when the
    // run succeeded; otherwise the compile or run error.
    void scriptCueFinished(const QString& uniqueID, const QString& errorText);

private:
    std::unique_ptr<StandInPrivate> d;
};

} // namespace tavro::standin
