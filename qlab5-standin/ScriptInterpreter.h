// Running a script: compiles the source and walks its syntax tree against the workspaces, the
// dialog responder and the link to the application.
#pragma once

#include "qlab/ScriptRunner.h"
#include "qlab5-standin/DialogResponder.h"
#include "qlab5-standin/TavroLink.h"
#include "qlab5-standin/WorkspaceModel.h"

#include <functional>
#include <memory>

namespace tavro::standin {

struct ScriptServices {
    WorkspaceModel& model;
    DialogResponder& dialogs;
    TavroLink& tavro;
    // Starts a cue and runs the source of every Script cue that starts with it.
    std::function<void(const std::shared_ptr<CueNode>&)> startCue;
    // Waits that many seconds; false when the wait was cut short because the stand-in closes.
    std::function<bool(double)> sleep;
};

// Compiles and runs the source once on the calling thread; every run has its own variables.
// A compile error fails the run with the compiler's message ("line L, column C: …").
ScriptOutcome runScript(const QString& source, ScriptServices& services);

} // namespace tavro::standin
