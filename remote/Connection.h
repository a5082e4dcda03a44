// One connected remote device: state reports, sends with a completion, and receives of at most
// a given number of bytes, over a connected TCP socket descriptor. Everything happens on the main
// thread; every report and completion is delivered later from the event loop, never inside the call
// that caused it.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <optional>

class QHostAddress;
class QSocketNotifier;
class QTimer;

namespace tavro {

// "192.168.1.20:50123": the device's address and port.
QString endpointText(const QHostAddress& address, quint16 port);

class Connection : public QObject {
public:
    enum class State { Ready, Failed, Cancelled };

    // error is the platform's description for Failed, empty otherwise.
    using StateHandler = std::function<void(State state, const QString& error)>;
    // content may be empty; isComplete: the device has closed its side and nothing is left;
    // error: the receive failed (nothing more will come).
    using ReceiveHandler =
        std::function<void(const QByteArray& content, bool isComplete, const std::optional<QString>& error)>;
    using SendCompletion = std::function<void(const std::optional<QString>& error)>;

    // What may wait in the process for a device that does not read what is sent to it, behind the
    // message that the system is taking and besides the newest one; past either bound the device is
    // given up. The system's own buffers come first.
    static constexpr qint64 kMaxWaitingBytes = 256 * 1024;
    static constexpr qsizetype kMaxWaitingSends = 200; // ten seconds of the count's messages
    // How long a connection that is closing waits for a device that takes none of its last bytes; then
    // it is reset. Each time the device takes some, the wait begins again.
    static constexpr int kCloseGraceMs = 5000;

    // Takes over an accepted, connected socket descriptor, which it closes when it is done.
    // endpoint: the device's address and port as they were when it was accepted; empty to ask the
    // socket.
    Connection(int socketDescriptor, QObject* parent, const QString& endpoint = {});
    ~Connection() override;

    // The device's address and port, as endpointText gives them.
    QString endpoint() const { return m_endpoint; }

    void setStateHandler(StateHandler handler) { m_stateHandler = std::move(handler); }
    // Reports Ready (the socket is connected already when it is accepted).
    void start();

    // One receive of 1 to maxLength bytes. Bytes that arrive meanwhile wait in the system's buffer,
    // and once it is full the network holds the device back.
    void receive(qint64 maxLength, ReceiveHandler handler);

    // Sends the bytes as one send; the completion reports an error when they cannot be delivered.
    // A device that has closed only its own side still gets them. What the system cannot take at once
    // waits here; when the device leaves more than the bounds above waiting, the connection is reset at
    // once, its waiting sends are dropped without completion, and it reports Failed: a device that
    // stops reading costs the others nothing and the process no more than the bounds.
    void send(const QByteArray& bytes, SendCompletion completion);

    // Bytes handed to send that the system's network stack has not taken yet.
    qint64 waitingBytes() const { return m_waitingBytes; }

    // Closes gracefully (bytes already sent are still delivered), drops a pending receive and
    // reports Cancelled. A cancelled connection receives and sends nothing more.
    void cancel();

    // Frees the connection once it is no longer needed: it reports nothing more, hands the device
    // what still waits for it (while it takes some within each kCloseGraceMs), then closes.
    void dispose();

private:
    void readReady();
    void scheduleDelivery();
    void deliver();
    void writeReady();
    // Hands the system what waits, as much as it takes; false when the connection failed meanwhile.
    bool writeWaiting();
    void dropTaken(qint64 count);
    void bytesTaken(qint64 count);
    void sendFailed(int error);
    void fail(const QString& error);
    bool overBounds() const;
    void giveUp();
    void closeWhenDelivered();
    void closeGracefully();
    void closeSocket(bool reset);
    void dropWaiting();
    void report(State state, const QString& error = {});
    void complete(SendCompletion completion, const std::optional<QString>& error);
    void failPendingSends(const QString& error);

    struct PendingSend {
        qint64 end; // position in the stream after the send's last byte
        SendCompletion completion;
    };

    int m_fd;
    QString m_endpoint;
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    StateHandler m_stateHandler;

    ReceiveHandler m_pendingReceive;
    qint64 m_receiveLength = 0;
    bool m_deliveryScheduled = false;
    bool m_ended = false;               // the device closed its side; sending goes on
    std::optional<QString> m_error;     // the connection failed; nothing more goes either way
    std::optional<QString> m_sendError; // why nothing more can be sent

    bool m_cancelled = false;
    bool m_givenUp = false;
    bool m_closing = false;          // closes once what waits is delivered
    QTimer* m_closeGrace = nullptr; // while closing: runs out when the device takes nothing
    bool m_disposed = false;

    std::deque<QByteArray> m_waiting; // bytes the system has not taken, oldest first
    qsizetype m_frontOffset = 0;      // of m_waiting.front(), already taken
    qint64 m_waitingBytes = 0;
    qint64 m_queuedBytes = 0; // stream position after the last byte handed to send
    qint64 m_takenBytes = 0;  // stream position after the last byte the system took
    std::deque<PendingSend> m_pendingSends;
};

} // namespace tavro
