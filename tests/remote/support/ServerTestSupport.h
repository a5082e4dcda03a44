// Helpers for tests of the remote server: waiting on the event loop, free ports, devices that
// connect over TCP, and a Bonjour publisher that records instead of advertising.
#pragma once

#include "Loopback.h"
#include "remote/BonjourService.h"
#include "remote/NetworkInterfaces.h"

#include <QByteArray>
#include <QHostAddress>
#include <QStringList>
#include <QTcpSocket>

#include <functional>
#include <memory>
#include <vector>

namespace tavro::testing {

// Processes events until the condition holds or the deadline passes; returns the condition.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 15000);

// Processes events until a timer started now has fired. Timers started earlier with a shorter
// delay fire first, so this is a barrier for them, whatever the machine's speed.
void runEventsFor(int ms);

InterfaceInfo makeInterface(const QString& name, const QString& address);

// Whether a TCP connection to the address and port is accepted.
bool canConnect(const QHostAddress& address, quint16 port);

// A remote device: connects, collects every byte it receives and whether the server closed it.
class Device {
public:
    Device(const QHostAddress& address, quint16 port);
    bool connected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    bool closedByServer() const { return m_closed; }
    // The endpoint under which the server sees this device.
    QString endpoint() const;
    QByteArray received() const { return m_received; }
    // Bytes written but not yet taken by the system's network stack.
    qint64 bytesToWrite() const { return m_socket.bytesToWrite(); }
    void write(const QByteArray& bytes);
    // Closes the sending side only, as `nc -N` does at the end of its input; reading goes on.
    void shutdownSending();
    void close();
    bool waitForReceived(const QByteArray& expected);

private:
    QTcpSocket m_socket;
    QByteArray m_received;
    bool m_closed = false;
};

// A device that connects and then never reads, with a small receive buffer of the system's, so that
// what it leaves unread soon waits in the server.
class SilentDevice {
public:
    SilentDevice(const QHostAddress& address, quint16 port);
    ~SilentDevice();
    SilentDevice(const SilentDevice&) = delete;
    SilentDevice& operator=(const SilentDevice&) = delete;
    QString endpoint() const { return m_endpoint; }
    // Sends the bytes, then closes the sending side: a device that asks and then reads nothing.
    void sendAndShutdown(const QByteArray& bytes);

private:
    int m_fd = -1;
    QString m_endpoint;
};

// The endpoint under which the server sees the device of this connected IPv4 socket.
QString localEndpoint(int fd);

// Connects and resets the connection at once, before the server has accepted it; returns the
// endpoint it connected from.
QString connectAndReset(const QHostAddress& address, quint16 port);

struct PublishedService {
    BonjourServiceInfo info;
    bool published = false;
    bool stopped = false;
};

class RecordingPublisher : public BonjourPublisher {
public:
    std::unique_ptr<BonjourService> createService(const BonjourServiceInfo& info) override;
    // Shared with the services, so that it outlives the server that owns this publisher.
    std::shared_ptr<std::vector<PublishedService>> services =
        std::make_shared<std::vector<PublishedService>>();
};

// The lines that begin with prefix.
QStringList linesStartingWith(const QStringList& lines, const QString& prefix);

} // namespace tavro::testing
