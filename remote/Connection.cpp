#include "remote/Connection.h"

#include "base/TextFormat.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <utility>

namespace tavro {

namespace {

// Waiting sends handed to the system in one call.
constexpr int kMaxChunksPerWrite = 64;
// What a closing connection reads and discards at most, so that unread bytes of the device do not
// turn its close into a reset that could cost it the last bytes sent to it.
constexpr int kMaxDiscardedReads = 16;

const auto kRemoteClosed = QStringLiteral("The remote host closed the connection");

QString errorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QString peerEndpoint(int fd) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        return endpointText(QHostAddress(), 0);
    quint16 port = 0;
    if (peer.ss_family == AF_INET)
        port = ntohs(reinterpret_cast<const sockaddr_in*>(&peer)->sin_port);
    else if (peer.ss_family == AF_INET6)
        port = ntohs(reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_port);
    return endpointText(QHostAddress(reinterpret_cast<const sockaddr*>(&peer)), port);
}

} // namespace

QString endpointText(const QHostAddress& address, quint16 port) {
    return address.toString() + QLatin1Char(':') + QString::number(port);
}

Connection::Connection(int socketDescriptor, QObject* parent, const QString& endpoint)
    : QObject(parent), m_fd(socketDescriptor),
      m_endpoint(endpoint.isEmpty() ? peerEndpoint(socketDescriptor) : endpoint) {
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    const int on = 1;
    // Every send is a whole message that the device is waiting for. Held back for coalescing, a message
    // that follows an answer would wait for the device's delayed acknowledgement of that answer: up to
    // 40 ms of a count that a device which sends commands sees stutter.
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
#ifdef SO_NOSIGPIPE
    // Where sends cannot say so themselves.
    ::setsockopt(m_fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
    // The socket is read only while a receive waits, so that what the device sends beyond that waits
    // in the system's bounded buffer; and written to here only while the system had no room.
    m_readNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    m_readNotifier->setEnabled(false);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &Connection::readReady);
    m_writeNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &Connection::writeReady);
}

Connection::~Connection() {
    if (m_fd < 0)
        return;
    delete m_readNotifier;
    delete m_writeNotifier;
    ::close(m_fd);
}

void Connection::start() {
    report(State::Ready);
}

void Connection::receive(qint64 maxLength, ReceiveHandler handler) {
    if (m_cancelled || m_disposed || maxLength < 1)
        return;
    m_pendingReceive = std::move(handler);
    m_receiveLength = maxLength;
    if (m_ended || m_error || m_fd < 0)
        scheduleDelivery();
    else
        m_readNotifier->setEnabled(true);
}

void Connection::readReady() {
    // Handled from a call of its own: the handler may run the event loop and free this connection.
    if (m_readNotifier)
        m_readNotifier->setEnabled(false);
    scheduleDelivery();
}

void Connection::scheduleDelivery() {
    if (!m_pendingReceive || m_deliveryScheduled)
        return;
    m_deliveryScheduled = true;
    QMetaObject::invokeMethod(this, &Connection::deliver, Qt::QueuedConnection);
}

void Connection::deliver() {
    m_deliveryScheduled = false;
    if (!m_pendingReceive)
        return;
    if (m_error || m_fd < 0) {
        std::exchange(m_pendingReceive, nullptr)(QByteArray(), false, m_error.value_or(kRemoteClosed));
        return;
    }
    if (m_ended) {
        std::exchange(m_pendingReceive, nullptr)(QByteArray(), true, std::nullopt);
        return;
    }
    QByteArray content(m_receiveLength, Qt::Uninitialized);
    ssize_t n;
    do
        n = ::recv(m_fd, content.data(), size_t(content.size()), MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        const int error = errno;
        if (error == EAGAIN || error == EWOULDBLOCK) {
            m_readNotifier->setEnabled(true);
            return;
        }
        if (error != ECONNRESET) {
            fail(errorText(error)); // the receive learns of it after the state handler
            return;
        }
        n = 0; // a device that reset has closed its side as well
    }
    if (n == 0) {
        // Only the device's side has ended: what is sent to it still goes out.
        m_ended = true;
        std::exchange(m_pendingReceive, nullptr)(QByteArray(), true, std::nullopt);
        return;
    }
    content.truncate(n);
    std::exchange(m_pendingReceive, nullptr)(content, false, std::nullopt);
}

void Connection::send(const QByteArray& bytes, SendCompletion completion) {
    if (m_givenUp)
        return; // said once already; the server forgets it next
    if (m_cancelled) {
        complete(std::move(completion), QStringLiteral("The connection was cancelled"));
        return;
    }
    if (m_sendError || m_fd < 0) {
        complete(std::move(completion), m_sendError.value_or(kRemoteClosed));
        return;
    }
    if (bytes.isEmpty()) {
        complete(std::move(completion), std::nullopt);
        return;
    }
    m_queuedBytes += bytes.size();
    if (m_waiting.empty()) {
        // Nothing waits, so nothing can be overtaken: the system takes the bytes now, most often all.
        ssize_t n;
        do
            n = ::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        while (n < 0 && errno == EINTR);
        if (n == bytes.size()) {
            m_takenBytes += n;
            complete(std::move(completion), std::nullopt);
            return;
        }
        if (n < 0) {
            const int error = errno;
            if (error != EAGAIN && error != EWOULDBLOCK) {
                m_pendingSends.push_back(PendingSend{m_queuedBytes, std::move(completion)});
                sendFailed(error);
                return;
            }
            n = 0;
        }
        m_takenBytes += n;
        m_frontOffset = n;
        m_waitingBytes = bytes.size() - n;
        m_waiting.push_back(bytes);
        m_writeNotifier->setEnabled(true);
    } else {
        m_waiting.push_back(bytes);
        m_waitingBytes += bytes.size();
    }
    m_pendingSends.push_back(PendingSend{m_queuedBytes, std::move(completion)});
    if (overBounds()) {
        // Bytes only wait for the next turn of the event loop: hand the system what it takes now
        // before judging the device, so that a burst of sends never costs a device that reads.
        if (!writeWaiting())
            return;
        if (overBounds())
            giveUp();
    }
}

bool Connection::overBounds() const {
    // The device is judged by what piles up behind the message that the system is taking, the newest
    // send left out as well: a long message (a large cue list) takes a device that reads a while, and
    // neither it nor one just handed over says that the device has stopped reading.
    if (m_waiting.size() <= 2)
        return false;
    const qint64 behind =
        m_waitingBytes - (m_waiting.front().size() - m_frontOffset) - m_waiting.back().size();
    return behind > kMaxWaitingBytes || qsizetype(m_waiting.size()) - 2 > kMaxWaitingSends;
}

void Connection::writeReady() {
    if (!writeWaiting())
        return;
    if (m_closing && m_waiting.empty())
        closeGracefully();
}

bool Connection::writeWaiting() {
    while (!m_waiting.empty()) {
        iovec chunks[kMaxChunksPerWrite];
        int count = 0;
        qint64 offered = 0;
        qsizetype offset = m_frontOffset;
        for (auto it = m_waiting.begin(); it != m_waiting.end() && count < kMaxChunksPerWrite; ++it) {
            chunks[count].iov_base = const_cast<char*>(it->constData()) + offset;
            chunks[count].iov_len = size_t(it->size() - offset);
            offered += it->size() - offset;
            offset = 0;
            ++count;
        }
        msghdr message{};
        message.msg_iov = chunks;
        message.msg_iovlen = count;
        const ssize_t n = ::sendmsg(m_fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            const int error = errno;
            if (error == EINTR)
                continue;
            if (error == EAGAIN || error == EWOULDBLOCK)
                break;
            sendFailed(error);
            return false;
        }
        dropTaken(n);
        bytesTaken(n);
        if (m_closeGrace && n > 0)
            m_closeGrace->start(); // the device still reads: its grace begins again
        if (n < offered)
            break; // the system's buffer is full
    }
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(!m_waiting.empty());
    return true;
}

void Connection::dropTaken(qint64 count) {
    m_waitingBytes -= count;
    while (count > 0) {
        const qint64 rest = m_waiting.front().size() - m_frontOffset;
        if (count < rest) {
            m_frontOffset += count;
            return;
        }
        count -= rest;
        m_waiting.pop_front();
        m_frontOffset = 0;
    }
}

void Connection::bytesTaken(qint64 count) {
    m_takenBytes += count;
    while (!m_pendingSends.empty() && m_pendingSends.front().end <= m_takenBytes) {
        complete(std::move(m_pendingSends.front().completion), std::nullopt);
        m_pendingSends.pop_front();
    }
}

void Connection::sendFailed(int error) {
    if (error != EPIPE && error != ECONNRESET) {
        fail(errorText(error));
        return;
    }
    // The device has gone; its receive learns so from the socket itself.
    m_sendError = kRemoteClosed;
    dropWaiting();
    failPendingSends(kRemoteClosed);
    if (m_closing)
        closeSocket(false);
}

void Connection::fail(const QString& error) {
    if (m_error)
        return;
    m_error = error;
    m_sendError = error;
    failPendingSends(error);
    closeSocket(false);
    report(State::Failed, error);
    scheduleDelivery();
}

void Connection::giveUp() {
    m_givenUp = true;
    m_pendingReceive = nullptr;
    m_pendingSends.clear();
    // A reset, so that neither this process nor the system keeps what the device will never read.
    closeSocket(true);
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
    closeWhenDelivered();
    report(State::Cancelled);
}

void Connection::dispose() {
    if (m_disposed)
        return;
    m_disposed = true;
    m_stateHandler = nullptr;
    m_pendingReceive = nullptr;
    if (m_fd < 0) {
        deleteLater();
        return;
    }
    closeWhenDelivered(); // frees it once closed
}

void Connection::closeWhenDelivered() {
    if (m_closing || m_fd < 0)
        return;
    m_closing = true;
    m_readNotifier->setEnabled(false);
    if (m_waiting.empty()) {
        closeGracefully();
        return;
    }
    // A device that half-closed and stopped reading must not hold its bytes here for ever; one that
    // reads slowly gets all of them, however long that takes.
    m_closeGrace = new QTimer(this);
    m_closeGrace->setSingleShot(true);
    m_closeGrace->setInterval(kCloseGraceMs);
    connect(m_closeGrace, &QTimer::timeout, this, [this] {
        m_pendingSends.clear();
        closeSocket(true);
    });
    m_closeGrace->start();
}

void Connection::closeGracefully() {
    // The system still delivers what it has taken after the close, unless the close finds unread bytes
    // of the device: those would turn it into a reset.
    char discard[4096];
    for (int i = 0; i < kMaxDiscardedReads; ++i) {
        if (::recv(m_fd, discard, sizeof discard, MSG_DONTWAIT) <= 0)
            break;
    }
    closeSocket(false);
}

void Connection::closeSocket(bool reset) {
    if (m_fd < 0)
        return;
    // The notifiers may be in the middle of reporting.
    for (QSocketNotifier* notifier :
         {std::exchange(m_readNotifier, nullptr), std::exchange(m_writeNotifier, nullptr)}) {
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
    if (reset) {
        const linger immediately{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &immediately, sizeof immediately);
    }
    ::close(m_fd);
    m_fd = -1;
    if (m_closeGrace)
        m_closeGrace->stop();
    dropWaiting();
    if (m_disposed)
        deleteLater();
}

void Connection::dropWaiting() {
    m_waiting.clear();
    m_frontOffset = 0;
    m_waitingBytes = 0;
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
            // A copy: the handler may dispose of this connection, which drops its own.
            if (const StateHandler handler = m_stateHandler)
                handler(state, error);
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
