// Where a script's `tell application "Tavro"` commands go: the application's scripting interface.
#pragma once

#include "qlab/ScriptRunner.h"

#include <QString>
#include <QVariantMap>

namespace tavro::standin {

class TavroLink {
public:
    virtual ~TavroLink() = default;
    // command is "run", "chase" or "devamp"; args holds the evaluated arguments under the keys
    // "cueId", "goTime", "elapsed". Gives the command's answer, or RunFailed when the application
    // cannot be reached or fails the command, with what went wrong: the script puts
    // "Tavro got an error: " in front of it. Called on the script's thread.
    virtual ScriptOutcome send(const QString& command, const QVariantMap& args) = 0;
};

} // namespace tavro::standin
