// What the remote devices' commands do in the application: the GO from a remote's bar, the panic
// and the cue list through the QLab bridge, the count's restart after a handshake, the selection.
// Main thread only.
#pragma once

#include "engine/GoToBar.h"
#include "remote/IncomingCommands.h"

namespace tavro {

class BarCounterManager;
class TCPServer;

class RemoteCommands : public RemoteCommandTarget {
public:
    // The manager and everything the context refers to must outlive this object.
    RemoteCommands(BarCounterManager& manager, const GoContext& context);

    void panic() override;
    void goToRemoteBar(std::int64_t bar) override;
    void requestCues() override;
    void restartCountSilently() override;
    void selectCue(const QString& uniqueID) override;

private:
    BarCounterManager& m_manager;
    GoContext m_context;
};

// The server's commands wired to the application: made once by the composition root after the
// server, the bridge and the count, and kept while the server runs. Installs itself as the server's
// message handler and takes itself out again when it goes.
class RemoteControl {
public:
    RemoteControl(TCPServer& server, BarCounterManager& manager, const GoContext& context);
    ~RemoteControl();
    RemoteControl(const RemoteControl&) = delete;
    RemoteControl& operator=(const RemoteControl&) = delete;

private:
    TCPServer& m_server;
    RemoteCommands m_effects;
    IncomingCommands m_commands;
};

} // namespace tavro
