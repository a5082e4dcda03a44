// The remote server on 127.0.0.1 alone with no advertisement, free ports, and devices made of plain
// sockets: shared by the benches, the helper server programs and the tests of the server.
#pragma once

#include "base/AppConsole.h"
#include "base/Settings.h"
#include "remote/BonjourService.h"
#include "remote/NetworkInterfaces.h"
#include "remote/TCPServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QUuid>

#include <arpa/inet.h>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tavro::testing {

// A port that nothing on 127.0.0.1 uses at this moment; needs no event loop, so it may be taken
// before the application object exists or in a forked child. A binary whose tests listen on it links
// tavro_private_network: in the machine's network, a test running beside it may be handed the same
// port before the server has bound it.
inline quint16 freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// A blocking TCP socket connected to the IPv4 address (host byte order) and port, with a receive
// buffer of that many bytes when it is above 0; -1 when the connection is refused.
inline int connectTcp(quint32 ipv4Address, quint16 port, int receiveBuffer = 0) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    remote.sin_addr.s_addr = htonl(ipv4Address);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline int connectLoopback(quint16 port, int receiveBuffer = 0) {
    return connectTcp(INADDR_LOOPBACK, port, receiveBuffer);
}

// Advertises nothing, so that a run measures the server and not Bonjour.
class NoAdvertisement : public BonjourPublisher {
    class Service : public BonjourService {
        void publish() override {}
        void stop() override {}
    };

public:
    std::unique_ptr<BonjourService> createService(const BonjourServiceInfo&) override {
        return std::make_unique<Service>();
    }
};

// The server listening on the loopback interface only, on the given port, unadvertised.
class LoopbackServer : public TCPServer {
public:
    LoopbackServer(Settings& settings, AppConsole& console, quint16 port)
        : TCPServer(
              settings, console,
              [] {
                  return InterfaceInfoList{InterfaceInfo{QUuid::createUuid(), "lo", "127.0.0.1", "Loopback"}};
              },
              port, std::make_unique<NoAdvertisement>()) {}
};

// Runs the event loop until the server has at least `count` devices or timeoutMs has passed;
// whether it has them.
inline bool waitForConnections(const TCPServer& server, qsizetype count, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (server.connections().size() < count && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return server.connections().size() >= count;
}

// A device on a thread of its own: connects to 127.0.0.1 and the port, trying again every 10 ms
// until the server listens, and hands what each read returns to the handler, on that thread, until
// the server closes the connection or stop() is called. Stop only a device that has connected.
class ReadingDevice {
public:
    using ReadHandler = std::function<void(const char* bytes, std::size_t size)>;

    ReadingDevice(quint16 port, ReadHandler onRead) {
        m_thread = std::thread([this, port, onRead = std::move(onRead)] {
            int fd;
            while ((fd = connectLoopback(port)) < 0)
                ::usleep(10'000);
            m_fd = fd;
            char buffer[65536];
            while (true) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                onRead(buffer, std::size_t(n));
            }
        });
    }
    ~ReadingDevice() { stop(); }
    ReadingDevice(const ReadingDevice&) = delete;
    ReadingDevice& operator=(const ReadingDevice&) = delete;

    void stop() {
        if (!m_thread.joinable())
            return;
        ::shutdown(m_fd.load(), SHUT_RDWR);
        m_thread.join();
        ::close(m_fd);
    }

private:
    std::thread m_thread;
    std::atomic<int> m_fd{-1};
};

} // namespace tavro::testing
