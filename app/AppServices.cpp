#include "app/AppServices.h"

#include "app/RemoteCommands.h"
#include "base/AppConsole.h"
#include "base/Clock.h"
#include "base/Printer.h"
#include "base/Settings.h"
#include "engine/BarCounterManager.h"
#include "engine/BeatProgressModel.h"
#include "engine/PlaybackList.h"
#include "platform/DBusRunningApplications.h"
#include "platform/DBusScriptRunner.h"
#include "platform/DBusScriptingEndpoint.h"
#include "qlab/QLabIntegration.h"
#include "remote/TCPServer.h"

#include <QDBusError>

namespace tavro {

AppServices::AppServices(QDBusConnection bus) {
    // 1. What every service below reads or writes: the operator's settings and the in-app console.
    m_settings = &Settings::shared();
    m_console = &AppConsole::shared();

    // 2. The way to QLab: scripts to the stand-in on the session bus, and whether it runs. Without a
    //    bus both find QLab not running, and the operator learns why.
    m_hasSessionBus = bus.isConnected();
    if (!m_hasSessionBus) {
        const QString line =
            QStringLiteral(
                "No D-Bus session bus: QLab cannot be asked and QLab's commands cannot reach Tavro (%1)")
                .arg(bus.lastError().message().simplified());
        printLine(line);
        m_console->log(line);
    }
    m_scriptRunner = std::make_unique<DBusScriptRunner>(bus);
    m_runningApplications = std::make_unique<DBusRunningApplications>(bus);

    // 3. The QLab bridge. It holds the server, so taking the bridge makes the server first.
    m_server = &TCPServer::shared();
    m_qlab = std::make_unique<QLabIntegration>(*m_scriptRunner, *m_runningApplications, *m_console, *m_server,
                                               *m_settings);
    QLabIntegration::setShared(m_qlab.get());

    // 4. The server: lists the interfaces now and makes its listener 0.1 s after the event loop starts.
    m_server->startServer();

    // 5. The count and its progress model; the count's running check asks the bridge.
    m_progressModel = &BeatProgressModel::shared();
    m_state = &engineState();
    QLabIntegration* qlab = m_qlab.get();
    m_manager = std::make_unique<BarCounterManager>(
        *m_state, *m_progressModel, *m_server, *m_settings, SystemClock::shared(),
        [qlab](const QString& cueID) { return qlab->isCueRunning(cueID); });
    BarCounterManager::setShared(m_manager.get());

    // 6. What every GO works on, and what the scripting commands work on.
    m_goContext.emplace(GoContext{*m_state, *m_qlab, *m_progressModel, *m_server, SystemClock::shared()});
    m_scripting.emplace(ScriptingServices{*m_manager, *m_goContext, *m_settings});

    // 7. The remote devices' commands, served from the first device the server accepts.
    m_remoteControl = std::make_unique<RemoteControl>(*m_server, *m_manager, *m_goContext);

    // 8. The scripting commands, performed on this (the main) thread; served once asked to.
    m_scriptingEndpoint = std::make_unique<DBusScriptingEndpoint>(
        [this](const QString& command, const QVariantMap& arguments) {
            return performScriptCommand(command, arguments);
        },
        bus);
}

AppServices::~AppServices() {
    m_scriptingEndpoint.reset();
    m_remoteControl.reset();
    m_scripting.reset();
    m_goContext.reset();
    BarCounterManager::setShared(nullptr);
    m_manager.reset();
    QLabIntegration::setShared(nullptr);
    m_qlab.reset();
    m_runningApplications.reset();
    m_scriptRunner.reset();
}

bool AppServices::serveScriptingCommands(QString* error) {
    return m_scriptingEndpoint->start(error);
}

void AppServices::setActivateHandler(std::function<void()> activate) {
    m_scriptingEndpoint->setActivateHandler(std::move(activate));
}

std::optional<QString> AppServices::performScriptCommand(const QString& command,
                                                         const QVariantMap& evaluatedArguments) {
    const auto scriptCommand = makeScriptCommand(command, evaluatedArguments, *m_scripting);
    if (!scriptCommand)
        return std::nullopt;
    return scriptCommand->performDefaultImplementation();
}

} // namespace tavro
