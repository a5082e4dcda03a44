// The commands that remote devices send: how a message is recognised and what it asks of the
// application, which carries the effects out behind RemoteCommandTarget. Main thread only.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

namespace tavro {

class Broadcaster;
class TCPServer;

// The message prefixes and texts that devices send.
inline constexpr char kStopCommand[] = "STOP ";
inline constexpr char kBarRequestCommand[] = "BAR_REQUEST: ";
inline constexpr char kRequestCuesCommand[] = "REQUEST CUES";
inline constexpr char kRemoteSelectedCommand[] = "REMOTE_SELECTED: ";

// What the commands ask of the application. Main thread; each call returns when its work is done,
// QLab's answers included.
class RemoteCommandTarget {
public:
    virtual ~RemoteCommandTarget() = default;
    // Panics every listed music cue in QLab.
    virtual void panic() = 0;
    // The GO of the selected music cue from the remote's bar.
    virtual void goToRemoteBar(std::int64_t bar) = 0;
    // Lists the valid music cues and sends them to every device.
    virtual void requestCues() = 0;
    // Stops the count without telling the devices and starts it again for the music cue of the last
    // GO. A count that already runs for that cue keeps its pace, however often devices greet.
    virtual void restartCountSilently() = 0;
    // Makes the cue with this unique ID the selected music cue, the ID taken as it stands.
    virtual void selectCue(const QString& uniqueID) = 0;
};

class IncomingCommands : public QObject {
public:
    // Sends a text to the device that sent the message, and to no other.
    using AnswerSender = std::function<void(const QString& text)>;

    // devices and target must outlive this object.
    IncomingCommands(Broadcaster& devices, RemoteCommandTarget& target, QObject* parent = nullptr);

    // Becomes the server's message handler. The server must not outlive this object.
    void installOn(TCPServer& server);

    // One message from one device, as it arrived. The first command that matches is carried out;
    // anything else is ignored without a word. The GO and the selection are posted to the event
    // loop and happen after this returns; the other commands are done when it returns.
    void handleMessage(const QString& message, const AnswerSender& answer);

private:
    Broadcaster& m_devices;
    RemoteCommandTarget& m_target;
};

} // namespace tavro
