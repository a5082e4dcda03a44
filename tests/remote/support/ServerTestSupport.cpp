/*
 * Implements the test helpers: waiting on the Qt event loop, devices built on QTcpSocket or on raw
 * sockets, and a Bonjour publisher that only records. Every waiting helper here (runEventsFor,
 * canConnect, Device's constructor and waitForReceived) goes through waitUntil, so the server's
 * events run only while a test waits. The raw-socket devices name themselves with localEndpoint,
 * in the same "address:port" form the Device class uses. RecordingPublisher and each
 * RecordedService share one vector, and each service writes its flags through its own index.
 */
#include "ServerTestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavro::testing {

// The condition is tested before the deadline, so a condition already true returns true even with
// a timeout of 0.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents does not run deferred deletes, so without this a QPointer to a Connection
        // removed with deleteLater would not turn null while waiting.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

void runEventsFor(int ms) {
    bool fired = false;
    QTimer::singleShot(ms, [&fired] { fired = true; });
    // The extra 60000 ms leaves room for a slow machine; the result is not checked.
    waitUntil([&fired] { return fired; }, ms + 60000);
}

InterfaceInfo makeInterface(const QString& name, const QString& address) {
    return InterfaceInfo{QUuid::createUuid(), name, address, interfaceType(name)};
}

bool canConnect(const QHostAddress& address, quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(address, port);
    // Waiting ends once connected or on any socket error, such as a refused connection.
    waitUntil([&] {
        return socket.state() == QAbstractSocket::ConnectedState ||
               socket.error() != QAbstractSocket::UnknownSocketError;
    });
    const bool accepted = socket.state() == QAbstractSocket::ConnectedState;
    socket.abort();
    return accepted;
}

Device::Device(const QHostAddress& address, quint16 port) {
    // Both handlers are connected before connectToHost, so no early data or close is missed.
    QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { m_received += m_socket.readAll(); });
    QObject::connect(&m_socket, &QTcpSocket::disconnected, [this] { m_closed = true; });
    m_socket.connectToHost(address, port);
    waitUntil([this] {
        return m_socket.state() == QAbstractSocket::ConnectedState ||
               m_socket.error() != QAbstractSocket::UnknownSocketError;
    });
}

QString Device::endpoint() const {
    return m_socket.localAddress().toString() + QLatin1Char(':') + QString::number(m_socket.localPort());
}

void Device::write(const QByteArray& bytes) {
    m_socket.write(bytes);
    m_socket.flush();
}

void Device::shutdownSending() {
    m_socket.flush();
    ::shutdown(int(m_socket.socketDescriptor()), SHUT_WR);
}

void Device::close() {
    // Dropping the disconnected handler first keeps m_closed false, so closedByServer counts only
    // closes made by the server.
    QObject::disconnect(&m_socket, &QTcpSocket::disconnected, nullptr, nullptr);
    m_socket.disconnectFromHost();
}

bool Device::waitForReceived(const QByteArray& expected) {
    // Waits only until enough bytes have arrived; any extra bytes make the exact comparison false.
    return waitUntil([&] { return m_received.size() >= expected.size(); }) && m_received == expected;
}

QString localEndpoint(int fd) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    return QHostAddress(ntohl(local.sin_addr.s_addr)).toString() + QLatin1Char(':') +
           QString::number(ntohs(local.sin_port));
}

SilentDevice::SilentDevice(const QHostAddress& address, quint16 port)
    : m_fd(connectTcp(address.toIPv4Address(), port, 4096)) {
    if (m_fd >= 0)
        m_endpoint = localEndpoint(m_fd);
}

void SilentDevice::sendAndShutdown(const QByteArray& bytes) {
    ::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
    ::shutdown(m_fd, SHUT_WR);
}

SilentDevice::~SilentDevice() {
    if (m_fd >= 0)
        ::close(m_fd);
}

QString connectAndReset(const QHostAddress& address, quint16 port) {
    const int fd = connectTcp(address.toIPv4Address(), port);
    if (fd < 0)
        return {};
    const QString endpoint = localEndpoint(fd);
    // Linger on with a zero timeout makes close send a reset instead of an orderly close.
    const linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
    return endpoint;
}

namespace {
class RecordedService : public BonjourService {
public:
    RecordedService(std::shared_ptr<std::vector<PublishedService>> services, std::size_t index)
        : m_services(std::move(services)), m_index(index) {}
    void publish() override { (*m_services)[m_index].published = true; }
    void stop() override { (*m_services)[m_index].stopped = true; }

private:
    std::shared_ptr<std::vector<PublishedService>> m_services;
    std::size_t m_index;
};
} // namespace

std::unique_ptr<BonjourService> RecordingPublisher::createService(const BonjourServiceInfo& info) {
    services->push_back(PublishedService{info});
    // Services keep an index, not a pointer, because a later push_back may move the vector's
    // elements.
    return std::make_unique<RecordedService>(services, services->size() - 1);
}

QStringList linesStartingWith(const QStringList& lines, const QString& prefix) {
    QStringList result;
    for (const QString& line : lines) {
        if (line.startsWith(prefix))
            result.append(line);
    }
    return result;
}

} // namespace tavro::testing
