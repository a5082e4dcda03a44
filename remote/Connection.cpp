#include "remote/Connection.h"

#include "base/TextFormat.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <sys/socket.h>
#include <utility>

namespace tavro {

namespace {
// How long a cancelled connection may take to hand its last bytes to a device that does not read.
constexpr int kCloseGraceMs = 5000;
// Bytes held for receives not yet asked for; beyond it the network holds the device back.
constexpr qint64 kReadBufferSize = 64 * 1024;
} // namespace

QString endpointText(const QHostAddress& address, quint16 port) {
    return address.toString() + QLatin1Char(':') + QString::number(port);
}

Connection::Connection(QTcpSocket* socket, QObject* parent, const QString& endpoint)
    : QObject(parent), m_socket(socket),
      m_endpoint(endpoint.isEmpty() ? endpointText(socket->peerAddress(), socket->peerPort()) : endpoint) {
    m_socket->setParent(this);
    m_socket->setReadBufferSize(kReadBufferSize);
    connect(m_socket, &QTcpSocket::readyRead, this, &Connection::readAvailable);
    connect(m_socket, &QTcpSocket::disconnected, this, &Connection::endOfStream);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &Connection::socketError);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &Connection::bytesWritten);
    readAvailable();
}

Connection::~Connection() = default;

void Connection::start() {
    report(State::Ready);
}

void Connection::receive(qint64 maxLength, ReceiveHandler handler) {
    if (m_cancelled || maxLength < 1)
        return;
    m_pendingReceive = std::move(handler);
    m_receiveLength = maxLength;
    scheduleDelivery();
}

void Connection::send(const QByteArray& bytes, SendCompletion completion) {
    if (m_givenUp)
        return; // said once already; the server forgets it next
    if (m_cancelled) {
        complete(std::move(completion), QStringLiteral("The connection was cancelled"));
        return;
    }
    if (bytes.isEmpty()) {
        complete(std::move(completion), std::nullopt);
        return;
    }
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        complete(std::move(completion), QStringLiteral("The socket is not connected"));
        return;
    }
    const qint64 written = m_socket->write(bytes);
    if (written != bytes.size()) {
        complete(std::move(completion), m_socket->errorString());
        return;
    }
    m_queuedBytes += written;
    m_pendingSends.push_back(PendingSend{m_queuedBytes, std::move(completion)});
    if (overBounds(written)) {
        // Bytes only wait for the next turn of the event loop: hand the system what it takes now
        // before judging the device, so that a burst of sends never costs a device that reads.
        m_socket->flush();
        if (overBounds(written))
            giveUp();
    }
}

qint64 Connection::waitingBytes() const {
    return m_socket->bytesToWrite();
}

bool Connection::overBounds(qint64 newestSize) const {
    // The device is judged by what it left waiting before the newest send, so that one long message
    // (a large cue list) never costs a device that reads.
    const qint64 waiting = m_socket->bytesToWrite();
    if (waiting - newestSize > kMaxWaitingBytes)
        return true;
    // Sends whose last byte the system has not taken; their completions may not have run yet.
    const qint64 taken = m_queuedBytes - waiting;
    const auto firstWaiting =
        std::upper_bound(m_pendingSends.begin(), m_pendingSends.end(), taken,
                         [](qint64 position, const PendingSend& s) { return position < s.end; });
    return m_pendingSends.end() - firstWaiting - 1 > kMaxWaitingSends;
}

void Connection::giveUp() {
    m_givenUp = true;
    m_failed = true;
    m_pendingReceive = nullptr;
    m_pendingSends.clear();
    disconnect(m_socket, nullptr, this, nullptr);
    // A reset, so that neither this process nor the system keeps what the device will never read.
    const linger reset{1, 0};
    ::setsockopt(int(m_socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    m_socket->abort();
    report(State::Failed, QStringLiteral("The device stopped reading: more than ") +
                              formatInteger(kMaxWaitingBytes) + QStringLiteral(" bytes or ") +
                              formatInteger(kMaxWaitingSends) +
                              QStringLiteral(" messages were waiting for it"));
}

void Connection::cancel() {
    if (m_cancelled)
        return;
    m_cancelled = true;
    m_pendingReceive = nullptr;
    m_pendingSends.clear();
    disconnect(m_socket, nullptr, this, nullptr);
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->disconnectFromHost(); // delivers what is still buffered, then closes
    report(State::Cancelled);
}

void Connection::dispose() {
    if (m_cancelled && m_socket->state() != QAbstractSocket::UnconnectedState) {
        connect(m_socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        QTimer::singleShot(kCloseGraceMs, this, &QObject::deleteLater);
        return;
    }
    deleteLater();
}

void Connection::readAvailable() {
    // Bytes stay in the socket until a receive asks for them: its bounded buffer makes a device that
    // sends faster than its messages are handled wait, instead of the server's memory growing.
    scheduleDelivery();
}

void Connection::endOfStream() {
    if (m_ended)
        return;
    m_ended = true;
    failPendingSends(m_socket->errorString());
    scheduleDelivery();
}

void Connection::socketError() {
    if (m_socket->error() == QAbstractSocket::RemoteHostClosedError) {
        endOfStream();
        return;
    }
    if (m_failed)
        return;
    m_failed = true;
    const QString description = m_socket->errorString();
    m_error = description;
    failPendingSends(description);
    report(State::Failed, description);
    scheduleDelivery();
}

void Connection::scheduleDelivery() {
    if (!m_pendingReceive || m_deliveryScheduled)
        return;
    if (m_socket->bytesAvailable() == 0 && !m_ended && !m_error)
        return;
    m_deliveryScheduled = true;
    QMetaObject::invokeMethod(this, &Connection::deliver, Qt::QueuedConnection);
}

void Connection::deliver() {
    m_deliveryScheduled = false;
    if (!m_pendingReceive)
        return;
    ReceiveHandler handler = std::exchange(m_pendingReceive, nullptr);
    // What the socket has read stays readable after the device closed or the socket failed; a closed
    // socket with nothing left is not read at all (Qt would warn on standard error).
    const QByteArray content =
        m_socket->bytesAvailable() > 0 ? m_socket->read(m_receiveLength) : QByteArray();
    const bool drained = m_socket->bytesAvailable() == 0;
    handler(content, drained && m_ended, drained ? m_error : std::nullopt);
}

void Connection::bytesWritten(qint64 count) {
    m_writtenBytes += count;
    while (!m_pendingSends.empty() && m_pendingSends.front().end <= m_writtenBytes) {
        complete(std::move(m_pendingSends.front().completion), std::nullopt);
        m_pendingSends.pop_front();
    }
}

void Connection::failPendingSends(const QString& error) {
    while (!m_pendingSends.empty()) {
        complete(std::move(m_pendingSends.front().completion), error);
        m_pendingSends.pop_front();
    }
}

void Connection::report(State state, const QString& error) {
    QMetaObject::invokeMethod(
        this,
        [this, state, error] {
            if (m_stateHandler)
                m_stateHandler(state, error);
        },
        Qt::QueuedConnection);
}

void Connection::complete(SendCompletion completion, const std::optional<QString>& error) {
    if (!completion)
        return;
    QMetaObject::invokeMethod(
        this, [completion = std::move(completion), error] { completion(error); }, Qt::QueuedConnection);
}

} // namespace tavro
