// One connected remote device: state reports, sends with a completion, and receives of at most
// a given number of bytes, over a QTcpSocket. Everything happens on the main thread; every report
// and completion is delivered later from the event loop, never inside the call that caused it.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <optional>

class QTcpSocket;

namespace tavro {

// "192.168.1.20:50123": the device's address and port.
QString endpointText(const QTcpSocket& socket);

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

    // Takes over an accepted, connected socket.
    Connection(QTcpSocket* socket, QObject* parent);
    ~Connection() override;

    // The device's address and port, as endpointText gives them.
    QString endpoint() const { return m_endpoint; }

    void setStateHandler(StateHandler handler) { m_stateHandler = std::move(handler); }
    // Reports Ready (the socket is connected already when it is accepted).
    void start();

    // One receive of 1 to maxLength bytes. Bytes that arrive meanwhile wait in the connection.
    void receive(qint64 maxLength, ReceiveHandler handler);

    // Queues the bytes as one send; the completion reports an error when they cannot be delivered.
    void send(const QByteArray& bytes, SendCompletion completion);

    // Closes gracefully (bytes already sent are still delivered), drops a pending receive and
    // reports Cancelled. A cancelled connection receives and sends nothing more.
    void cancel();

    // Frees the connection once it is no longer needed; a cancelled one first finishes closing.
    void dispose();

private:
    void readAvailable();
    void endOfStream();
    void socketError();
    void scheduleDelivery();
    void deliver();
    void bytesWritten(qint64 count);
    void failPendingSends(const QString& error);
    void report(State state, const QString& error = {});
    void complete(SendCompletion completion, const std::optional<QString>& error);

    struct PendingSend {
        qint64 end; // position in the stream after the send's last byte
        SendCompletion completion;
    };

    QTcpSocket* m_socket;
    QString m_endpoint;
    StateHandler m_stateHandler;
    ReceiveHandler m_pendingReceive;
    qint64 m_receiveLength = 0;
    bool m_deliveryScheduled = false;
    bool m_ended = false;
    std::optional<QString> m_error;
    bool m_cancelled = false;
    bool m_failed = false;
    qint64 m_queuedBytes = 0;
    qint64 m_writtenBytes = 0;
    std::deque<PendingSend> m_pendingSends;
};

} // namespace tavro
