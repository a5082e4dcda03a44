/*
 * Maps each remote device command onto the count manager or the QLab bridge in the GO context.
 * RemoteControl builds those effects, hands them to IncomingCommands and installs that on the
 * server; its destructor clears the server's handler so the server cannot call into a destroyed
 * object.
 */
#include "app/RemoteCommands.h"

#include "engine/BarCounterManager.h"
#include "engine/PlaybackList.h"
#include "qlab/QLabIntegration.h"
#include "remote/TCPServer.h"

namespace tavro {

RemoteCommands::RemoteCommands(BarCounterManager& manager, const GoContext& context)
    : m_manager(manager), m_context(context) {}

void RemoteCommands::panic() {
    m_context.qlab.panicValidGroupCues();
}

void RemoteCommands::goToRemoteBar(std::int64_t bar) {
    // A GO at the bar the device sent, tagged as a remote request.
    goToBar(m_manager, QString::fromLatin1(RequestSource::kRemote), bar, m_context);
}

void RemoteCommands::requestCues() {
    m_context.qlab.getValidGroupCues(QStringLiteral("Network"));
}

void RemoteCommands::restartCountSilently() {
    m_manager.restartTimer(m_context.state.currentCueID);
}

void RemoteCommands::selectCue(const QString& uniqueID) {
    // Into QLab's scripts the ID goes only through the script templates, which escape every value.
    m_context.qlab.setUniqueID(uniqueID);
}

RemoteControl::RemoteControl(TCPServer& server, BarCounterManager& manager, const GoContext& context)
    : m_server(server), m_effects(manager, context), m_commands(server, m_effects) {
    m_commands.installOn(server);
}

RemoteControl::~RemoteControl() {
    m_server.setMessageHandler(nullptr);
}

} // namespace tavro
