// The application's scripting commands, as QLab's Script cues send them: `run` starts the selected
// music cue at a bar, `chase` follows a music cue that QLab has just started, `devamp` leaves the
// current repeat at its end. One command object is made for each command received.
#pragma once

#include "app/ScriptArguments.h"
#include "engine/GoToBar.h"

#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>

namespace tavro {

class BarCounterManager;
class Settings;

// What the commands work on: the shared instances in the application, a test's own elsewhere.
// The GO's context brings the engine state, the bridge (for `uniqueID`) and the clock.
struct ScriptingServices {
    BarCounterManager& manager;
    GoContext go;
    Settings& settings;
};

// One command received. Lives for that command only; main thread.
class ScriptCommand {
public:
    ScriptCommand(const ScriptingServices& services, QVariantMap evaluatedArguments);
    virtual ~ScriptCommand() = default;
    ScriptCommand(const ScriptCommand&) = delete;
    ScriptCommand& operator=(const ScriptCommand&) = delete;

    // Performs the command to its end (a GO included) and gives its answer: a text, or none.
    virtual std::optional<QString> performDefaultImplementation() = 0;

    const QVariantMap& evaluatedArguments() const { return m_arguments; }

protected:
    const ScriptingServices& services() const { return m_services; }

private:
    const ScriptingServices& m_services;
    const QVariantMap m_arguments;
};

// `run Tavro`: a GO from QLab's selection at the bar the operator types in QLab; answers "Tavro!".
class goFromApplescript final : public ScriptCommand {
public:
    using ScriptCommand::ScriptCommand;
    std::optional<QString> performDefaultImplementation() override;
};

// `chase Tavro cue ID … go time … elapsed …`: answers nothing.
class chaseFromApplescript final : public ScriptCommand {
public:
    // Reads the "standby" setting now, once for this command.
    chaseFromApplescript(const ScriptingServices& services, QVariantMap evaluatedArguments);
    std::optional<QString> performDefaultImplementation() override;
    bool standby() const { return m_standby; }

private:
    const bool m_standby;
};

// `devamp Tavro cue ID …`: the count leaves the current repeat at its end; answers nothing.
class devampFromApplescript final : public ScriptCommand {
public:
    using ScriptCommand::ScriptCommand;
    std::optional<QString> performDefaultImplementation() override;
};

// The scripting dictionary's routing: the command object for "run", "chase" or "devamp", none for
// any other name.
std::unique_ptr<ScriptCommand> makeScriptCommand(const QString& command, QVariantMap evaluatedArguments,
                                                 const ScriptingServices& services);

} // namespace tavro
