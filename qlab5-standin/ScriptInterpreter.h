// Running a script: compiles the source and walks its syntax tree against the workspaces, the
// dialog responder and the link to the application.
#pragma once

#include "qlab/ScriptRunner.h"
#include "qlab5-standin/DialogResponder.h"
#include "qlab5-standin/TavroLink.h"
#include "qlab5-standin/WorkspaceModel.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace tavro::standin {

// How far one run may go. Beyond a limit the run fails with an error that says which limit it
// met; a `try` block does not catch it. The system's scripts stay far below every one.
struct ScriptLimits {
    // Statements and expressions evaluated, where a value made counts one step per
    // Value::kNodeWeight bytes that it holds.
    std::int64_t maxSteps = 100'000'000;
    std::int64_t maxValueBytes = std::int64_t{32} << 20; // in one value
    std::int64_t maxHeldBytes = std::int64_t{128} << 20; // in the variables of the run together
    int maxListNesting = 100;                            // lists within lists
};

// What a script reaches outside the stand-in, and how far a run may go. The program keeps the
// defaults; a harness may put others in (a fuzzer must neither start commands nor wait).
struct ScriptEnvironment {
    // `do shell script`: the output as AppleScript gives it, or a ScriptError. None: /bin/sh.
    std::function<QString(const QString& command)> shell;
    // `delay`: false when the wait was cut short. None: the stand-in waits until it closes.
    std::function<bool(double seconds)> sleep;
    ScriptLimits limits;
};

struct ScriptServices {
    WorkspaceModel& model;
    DialogResponder& dialogs;
    TavroLink& tavro;
    // Starts a cue and runs the source of every Script cue that starts with it.
    std::function<void(const std::shared_ptr<CueNode>&)> startCue;
    // Waits that many seconds; false when the wait was cut short because the stand-in closes.
    std::function<bool(double)> sleep;
    // Runs a shell command (see ScriptEnvironment::shell); none: runShellCommand.
    std::function<QString(const QString&)> shell = {};
    ScriptLimits limits = {};
    // Told the error of every run that a limit stopped.
    std::function<void(const QString&)> limitReached = {};
};

// Compiles and runs the source once on the calling thread; every run has its own variables.
// A compile error fails the run with the compiler's message ("line L, column C: …").
ScriptOutcome runScript(const QString& source, ScriptServices& services);

// `do shell script` through /bin/sh: the output without its last line end and with returns
// between lines; a ScriptError when the command fails or its output passes maxOutputBytes.
QString runShellCommand(const QString& command, std::int64_t maxOutputBytes);

} // namespace tavro::standin
