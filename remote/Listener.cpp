#include "remote/Listener.h"

#include "remote/Connection.h"
#include "remote/Descriptors.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavro {

namespace {

// A device that leaves the network without closing (a tablet out of Wi-Fi range) is given up within
// about half a minute instead of the system's quarter of an hour: probes after 10 s of silence, and
// no more than 25 s for anything sent to stay unacknowledged while the count is sending.
constexpr int kKeepAliveIdleSeconds = 10;
constexpr int kKeepAliveIntervalSeconds = 5;
constexpr int kKeepAliveProbes = 3;
constexpr unsigned kUnacknowledgedTimeoutMs = 25000;

void setInt(int fd, int level, int option, int value) {
    ::setsockopt(fd, level, option, &value, sizeof value);
}

void enableKeepAlive(int fd) {
    setInt(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
#ifdef TCP_KEEPIDLE
    setInt(fd, IPPROTO_TCP, TCP_KEEPIDLE, kKeepAliveIdleSeconds);
#elif defined(TCP_KEEPALIVE)
    setInt(fd, IPPROTO_TCP, TCP_KEEPALIVE, kKeepAliveIdleSeconds);
#endif
    setInt(fd, IPPROTO_TCP, TCP_KEEPINTVL, kKeepAliveIntervalSeconds);
    setInt(fd, IPPROTO_TCP, TCP_KEEPCNT, kKeepAliveProbes);
#ifdef TCP_USER_TIMEOUT
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &kUnacknowledgedTimeoutMs,
                 sizeof kUnacknowledgedTimeoutMs);
#endif
}

QString errorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

Listener::Listener(QObject* parent) : QObject(parent), m_retryTimer(new QTimer(this)) {
    m_retryTimer->setSingleShot(true);
    m_retryTimer->setInterval(kAcceptRetryMs);
    connect(m_retryTimer, &QTimer::timeout, this, [this] {
        if (m_notifier)
            m_notifier->setEnabled(true); // the devices still waiting get their turn now
    });
}

Listener::~Listener() {
    closeSocket();
}

void Listener::start(const QHostAddress& address, quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        report(State::Failed, errorText(errno));
        return;
    }
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    setInt(fd, SOL_SOCKET, SO_REUSEADDR, 1); // a restart may follow a stop at once

    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(address.toIPv4Address());
    socklen_t length = sizeof local;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::listen(fd, SOMAXCONN) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        const int error = errno;
        ::close(fd);
        report(State::Failed, errorText(error));
        return;
    }
    m_fd = fd;
    m_port = ntohs(local.sin_port);
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &Listener::acceptPending);
    report(State::Ready);
}

void Listener::cancel() {
    if (m_cancelled)
        return;
    m_cancelled = true;
    m_newConnectionHandler = nullptr;
    closeSocket();
    report(State::Cancelled);
}

QString Listener::describe(State state, const QString& error) {
    switch (state) {
    case State::Ready:
        return QStringLiteral("ready");
    case State::Failed:
        return QStringLiteral("failed(") + error + QLatin1Char(')');
    case State::Cancelled:
        return QStringLiteral("cancelled");
    }
    return {};
}

void Listener::acceptPending() {
    while (m_fd >= 0) {
        if (!mayTakeAnotherDevice()) {
            // The same words as when the system refuses: either way the devices wait for descriptors.
            pauseAccepting(EMFILE);
            return;
        }
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        const int fd = ::accept(m_fd, reinterpret_cast<sockaddr*>(&peer), &length);
        if (fd < 0) {
            const int error = errno;
            ++m_devicesBeforeRecount; // nothing was taken
            if (error == EINTR || error == ECONNABORTED)
                continue; // the device went before it was accepted
            if (error != EAGAIN && error != EWOULDBLOCK) {
                m_devicesBeforeRecount = 0;
                pauseAccepting(error);
            }
            return;
        }
        m_pauseReported = false;
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        enableKeepAlive(fd);
        // The address comes with the accept: a device that reset at once has none left to ask for.
        const QHostAddress address(reinterpret_cast<const sockaddr*>(&peer));
        const quint16 peerPort =
            peer.ss_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&peer)->sin_port) : 0;
        const QString endpoint = endpointText(address, peerPort);

        if (m_newConnectionHandler)
            m_newConnectionHandler(fd, endpoint);
        else
            ::close(fd);
    }
}

bool Listener::mayTakeAnotherDevice() {
    if (m_devicesBeforeRecount > 0) {
        --m_devicesBeforeRecount;
        return true;
    }
    // Counting reads the whole descriptor table, so it is not done for every device: after a count,
    // half of what is free above the reserve may be taken without counting again. The other half is
    // for what the program opens meanwhile, and near the reserve every device is counted for.
    const int free = freeDescriptors();
    if (free <= kReservedDescriptors)
        return false;
    m_devicesBeforeRecount = (free - kReservedDescriptors - 1) / 2;
    return true;
}

void Listener::pauseAccepting(int error) {
    // Out of descriptors the pending device stays in the queue and the socket stays readable: trying
    // again at once would spin. Pause, say so once, and try again until descriptors are free.
    m_notifier->setEnabled(false);
    m_retryTimer->start();
    if (m_pauseReported)
        return;
    m_pauseReported = true;
    if (m_noticeHandler)
        m_noticeHandler(QStringLiteral("Cannot accept more devices (") + errorText(error) +
                        QStringLiteral("); trying again every second"));
}

void Listener::closeSocket() {
    m_retryTimer->stop();
    delete m_notifier;
    m_notifier = nullptr;
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_port = 0;
}

void Listener::report(State state, const QString& error) {
    QMetaObject::invokeMethod(
        this,
        [this, state, error] {
            if (m_stateHandler)
                m_stateHandler(state, error);
            if (state == State::Cancelled)
                deleteLater();
        },
        Qt::QueuedConnection);
}

} // namespace tavro
