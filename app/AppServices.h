// The composition root: makes the application's shared instances in the order that start-up fixes,
// hands each its collaborators and installs the shared accessors. One instance, made by the program's
// entry on the main thread before the event loop runs.
#pragma once

#include "app/ScriptingCommands.h"
#include "engine/GoToBar.h"

#include <QDBusConnection>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace tavro {

class AppConsole;
class BarCounterManager;
class BeatProgressModel;
class DBusRunningApplications;
class DBusScriptRunner;
class DBusScriptingEndpoint;
class QLabIntegration;
class RemoteControl;
class Settings;
class TCPServer;
struct EngineState;

class AppServices {
public:
    // Makes everything and starts the server (its listener comes once the event loop runs). Runs no
    // QLab script and serves no command yet. bus: the session bus, on which QLab is found. Without
    // one, says so once (printed and on the console): QLab is then never found running.
    explicit AppServices(QDBusConnection bus);
    // Stops serving the commands and takes everything down in the reverse order. Never waits for a
    // message still shown in QLab: its run goes on without any of this (QLabIntegration).
    ~AppServices();
    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    // Claims the application's name on the bus and serves `run`, `chase` and `devamp`. False with
    // the reason when there is no bus or another Tavro already owns the name.
    bool serveScriptingCommands(QString* error);
    bool hasSessionBus() const { return m_hasSessionBus; }
    // What a second Tavro's Activate does here (shows the main window). Main thread.
    void setActivateHandler(std::function<void()> activate);

    Settings& settings() const { return *m_settings; }
    AppConsole& console() const { return *m_console; }
    QLabIntegration& qlab() const { return *m_qlab; }
    TCPServer& server() const { return *m_server; }
    BeatProgressModel& progressModel() const { return *m_progressModel; }
    EngineState& state() const { return *m_state; }
    BarCounterManager& manager() const { return *m_manager; }
    const GoContext& goContext() const { return *m_goContext; }

    // Performs one scripting command as the scripting dictionary routes it; none for an unknown one.
    std::optional<QString> performScriptCommand(const QString& command,
                                                const QVariantMap& evaluatedArguments);

private:
    bool m_hasSessionBus = false;
    // In the order of making; the destructor goes the other way.
    Settings* m_settings = nullptr;
    AppConsole* m_console = nullptr;
    std::unique_ptr<DBusScriptRunner> m_scriptRunner;
    std::unique_ptr<DBusRunningApplications> m_runningApplications;
    TCPServer* m_server = nullptr;
    std::unique_ptr<QLabIntegration> m_qlab;
    BeatProgressModel* m_progressModel = nullptr;
    EngineState* m_state = nullptr;
    std::unique_ptr<BarCounterManager> m_manager;
    std::optional<GoContext> m_goContext;
    std::optional<ScriptingServices> m_scripting;
    std::unique_ptr<RemoteControl> m_remoteControl;
    std::unique_ptr<DBusScriptingEndpoint> m_scriptingEndpoint;
};

} // namespace tavro
