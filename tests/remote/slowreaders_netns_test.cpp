// Devices that read a long answer while the system's send buffers are small, as with a tablet on Wi-Fi:
// most of the answer then waits in the server for as long as the device takes to read it. The send
// buffers are made small in the network namespace that this test binary enters before main.
#include "base/DeviceMessages.h"
#include "remote/TCPServer.h"

#include "support/PrivateNetwork.h"
#include "support/ServerFixture.h"

#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <thread>
#include <vector>

using namespace tavro;
using namespace tavro::testing;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A device on a thread of its own that reads at most `chunk` bytes at a time and pauses after each read.
class PacedReader {
public:
    struct Pace {
        int chunk;
        int pauseMs;
        // Reads for this long, then nothing more until resume(); none: reads to the end.
        std::optional<int> readForMs = std::nullopt;
    };

    // Connects with a receive buffer of that many bytes (0: the system's); sends the command first, if
    // any, and then closes its sending side when halfClose is set.
    PacedReader(quint16 port, Pace pace, int receiveBuffer, const QByteArray& command = {},
                bool halfClose = false)
        : m_fd(connectLoopback(port, receiveBuffer)) {
        if (m_fd < 0)
            return;
        m_endpoint = localEndpoint(m_fd);
        if (!command.isEmpty())
            ::send(m_fd, command.constData(), std::size_t(command.size()), MSG_NOSIGNAL);
        if (halfClose)
            ::shutdown(m_fd, SHUT_WR);
        m_thread = std::thread([this, pace] { run(pace); });
    }
    ~PacedReader() {
        {
            const std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_resumed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    PacedReader(const PacedReader&) = delete;
    PacedReader& operator=(const PacedReader&) = delete;

    QString endpoint() const { return m_endpoint; }
    qint64 size() const { return m_size; }
    QByteArray received() const {
        const std::lock_guard lock(m_mutex);
        return m_received;
    }
    // How the server ended the connection: 0 for a close, the error for a reset; none while it lasts.
    std::optional<int> end() const {
        const std::lock_guard lock(m_mutex);
        return m_end;
    }
    bool stoppedReading() const { return m_stopped; }
    Clock::time_point firstReadAt() const {
        const std::lock_guard lock(m_mutex);
        return m_firstReadAt;
    }
    Clock::time_point lastReadAt() const {
        const std::lock_guard lock(m_mutex);
        return m_lastReadAt;
    }
    // Reads again, to the end, without pauses.
    void resume() {
        {
            const std::lock_guard lock(m_mutex);
            m_resume = true;
        }
        m_resumed.notify_all();
    }

private:
    void run(Pace pace) {
        std::vector<char> buffer(std::size_t(pace.chunk));
        std::optional<Clock::time_point> start;
        while (true) {
            {
                std::unique_lock lock(m_mutex);
                if (m_quit)
                    return;
                if (pace.readForMs && start && !m_resume && Clock::now() - *start >= milliseconds(*pace.readForMs)) {
                    m_stopped = true;
                    m_resumed.wait(lock, [&] { return m_quit || m_resume; });
                    pace.pauseMs = 0;
                    continue;
                }
            }
            pollfd readable{m_fd, POLLIN, 0};
            if (::poll(&readable, 1, 100) != 1)
                continue;
            const ssize_t n = ::recv(m_fd, buffer.data(), buffer.size(), 0);
            if (n < 0 && errno == EINTR)
                continue;
            const int error = errno;
            {
                const std::lock_guard lock(m_mutex);
                if (n <= 0) {
                    m_end = n == 0 ? 0 : error;
                    return;
                }
                if (!start)
                    start = m_firstReadAt = Clock::now();
                m_lastReadAt = Clock::now();
                m_received.append(buffer.data(), n);
                m_size += n;
            }
            if (pace.pauseMs > 0)
                std::this_thread::sleep_for(milliseconds(pace.pauseMs)); // the device's own pace
        }
    }

    int m_fd;
    QString m_endpoint;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_resumed;
    bool m_quit = false;
    bool m_resume = false;
    std::atomic<bool> m_stopped = false;
    std::atomic<qint64> m_size = 0;
    QByteArray m_received;
    std::optional<int> m_end;
    Clock::time_point m_firstReadAt;
    Clock::time_point m_lastReadAt;
};

// 400 music cues with long names: about 1.6 MB, far more than the system takes at once.
const QString kCueList = [] {
    CueInfoList cues;
    for (int i = 0; i < 400; ++i)
        cues.append(CueInfo{QStringLiteral("G%1").arg(i), QStringLiteral("Song %1 ").arg(i) +
                                                               QString(4000, QChar(u'a' + i % 26))});
    return groupCuesMessage(cues);
}();

class SmallSendBuffersTest : public ServerFixture {
protected:
    void SetUp() override {
        requirePrivateNetwork();
        if (HasFatalFailure() || IsSkipped())
            return;
        // The system takes at most 128 KiB of what is sent to a device before the device has read it.
        m_sendBuffers.emplace(QStringLiteral("ipv4/tcp_wmem"), "4096 16384 131072");
    }

    bool isReady(const QString& endpoint) const { return printed().contains("Connection ready: " + endpoint); }

    std::optional<NetworkSetting> m_sendBuffers;
};

TEST_F(SmallSendBuffersTest, ALongMessageDuringTheCountCostsNoDeviceThatReadsButOneThatDoesNotIsStillGivenUp) {
    ASSERT_NO_FATAL_FAILURE(startAndWaitReady());
    std::vector<std::unique_ptr<PacedReader>> readers;
    readers.push_back(std::make_unique<PacedReader>(m_port, PacedReader::Pace{64 * 1024, 0}, 0)); // at once
    // Slowly but steadily: about 0.8 MB a second, so that the list takes them two seconds or more.
    readers.push_back(std::make_unique<PacedReader>(m_port, PacedReader::Pace{16 * 1024, 20}, 0));
    readers.push_back(std::make_unique<PacedReader>(m_port, PacedReader::Pace{8 * 1024, 10}, 0));
    SilentDevice silent(kLocal, m_port);
    ASSERT_TRUE(waitUntil([&] {
        return isReady(silent.endpoint()) && std::all_of(readers.begin(), readers.end(), [&](const auto& r) {
                   return isReady(r->endpoint());
               });
    })) << dump();
    const QPointer<Connection> silentConnection = connectionOf(silent.endpoint());
    ASSERT_TRUE(silentConnection);
    m_capture.clear();

    // The count's messages every 50 ms; the list goes out just before one of them, as when a device
    // asks for it during a song.
    QByteArray expected;
    qsizetype listEnd = 0;
    qint64 mostWaitingForSilent = 0;
    int tick = 0;
    const auto broadcast = [&](const QString& text) {
        m_server->broadcast(text);
        expected += text.toUtf8();
        if (silentConnection)
            mostWaitingForSilent = std::max(mostWaitingForSilent, silentConnection->waitingBytes());
    };
    QTimer count;
    QObject::connect(&count, &QTimer::timeout, [&] {
        if (++tick == 3) {
            broadcast(kCueList);
            listEnd = expected.size();
        }
        broadcast(barMessage(1 + tick / 40, 1 + tick % 40 / 10, tick % 40 / 40.0));
    });
    count.start(50);
    const auto everyReaderHas = [&](qsizetype size) {
        return std::all_of(readers.begin(), readers.end(), [&](const auto& r) { return r->size() >= size; });
    };
    ASSERT_TRUE(waitUntil([&] {
        return (listEnd > 0 && everyReaderHas(listEnd)) || m_server->connections().size() < 4;
    }, 60000)) << dump();
    count.stop();
    EXPECT_EQ(m_server->connections().size(), 4) << "a device was given up while the list was on its way\n"
                                                  << dump();
    EXPECT_TRUE(silentConnection);

    // What piles up behind the list for the device that does not read is bounded all the same.
    for (int k = 0; k < 2 * int(Connection::kMaxWaitingSends); ++k) {
        broadcast(barMessage(100 + k / 40, 1 + k % 40 / 10, k % 40 / 40.0));
        if (k % 20 == 19)
            QCoreApplication::processEvents();
    }
    EXPECT_TRUE(waitUntil([&] { return silentConnection.isNull(); })) << dump();
    EXPECT_LE(mostWaitingForSilent, kCueList.toUtf8().size() + Connection::kMaxWaitingBytes);
    EXPECT_TRUE(waitUntil([&] { return everyReaderHas(expected.size()); })) << dump();
    QStringList endpointsOfReaders;
    for (const auto& reader : readers) {
        EXPECT_TRUE(reader->received() == expected) << reader->size() << " of " << expected.size();
        endpointsOfReaders.append(reader->endpoint());
    }
    EXPECT_EQ(endpoints(), endpointsOfReaders);
    EXPECT_EQ(linesStartingWith(printed(), "Connection failed: "),
              QStringList{"Connection failed: The device stopped reading: more than 262144 bytes or 200 "
                          "messages were waiting for it"});
}

TEST_F(SmallSendBuffersTest, AHalfClosedDeviceGetsALongAnswerWhileItReadsAndIsResetOnceItStops) {
    makeServer();
    std::map<QString, QPointer<Connection>> answered;
    m_server->setMessageHandler([&](Connection& connection, const QString& message) {
        if (message == "REQUEST CUES") {
            answered[connection.endpoint()] = &connection;
            m_server->sendTo(connection, kCueList);
        }
    });
    ASSERT_NO_FATAL_FAILURE(startAndWaitReady());

    // Both ask for the list and close their sending side at once. One reads at most 4 KiB every 20 ms,
    // about 0.2 MB a second, for eight seconds or more; the other reads so for three seconds and stops.
    PacedReader steady(m_port, PacedReader::Pace{4096, 20}, 16384, "REQUEST CUES", true);
    PacedReader stopping(m_port, PacedReader::Pace{4096, 20, 3000}, 16384, "REQUEST CUES", true);
    ASSERT_TRUE(waitUntil([&] { return answered.size() == 2; })) << dump();
    const QPointer<Connection> stoppingConnection = answered[stopping.endpoint()];
    ASSERT_TRUE(waitUntil([&] { return stopping.stoppedReading(); })) << dump();
    ASSERT_TRUE(waitUntil([&] { return stoppingConnection.isNull(); }, Connection::kCloseGraceMs + 60000))
        << dump();
    const Clock::time_point letGoAt = Clock::now();

    // Somewhat less than the grace: a timer may run out a little early, and the device's last reads
    // may have let the server hand over nothing more. A deadline from the half-close ends it about two
    // seconds after it stopped.
    EXPECT_GE(letGoAt - stopping.lastReadAt(), milliseconds(Connection::kCloseGraceMs * 4 / 5))
        << "let go before the device had taken nothing for the grace";
    stopping.resume();
    ASSERT_TRUE(waitUntil([&] { return stopping.end().has_value(); })) << dump();
    EXPECT_EQ(stopping.end(), ECONNRESET);
    EXPECT_LT(stopping.size(), kCueList.toUtf8().size());

    ASSERT_TRUE(waitUntil([&] { return steady.end().has_value(); }, 120000)) << steady.size();
    EXPECT_EQ(steady.end(), 0) << "reset after " << steady.size() << " of " << kCueList.toUtf8().size();
    ASSERT_TRUE(steady.received() == kCueList.toUtf8()) << steady.size() << " of " << kCueList.toUtf8().size();
    EXPECT_GT(steady.lastReadAt() - steady.firstReadAt(), milliseconds(Connection::kCloseGraceMs))
        << "the device read faster than the grace: this test shows nothing";
    EXPECT_TRUE(linesStartingWith(printed(), "Send failed: ").isEmpty()) << dump();
}

} // namespace
