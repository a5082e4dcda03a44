// The server against devices that do not play along: one that stops reading, one that resets before
// it is accepted, and more devices than the process may open descriptors for.
#include "base/DeviceMessages.h"
#include "remote/TCPServer.h"

#include "support/ServerFixture.h"
#include "tests/support/SystemText.h"

#include <QPointer>
#include <QProcess>
#include <gtest/gtest.h>

#include <algorithm>

using namespace tavro;
using namespace tavro::testing;

namespace {

class MisbehavingDevicesTest : public ServerFixture {};

struct FloodCase {
    const char* label;
    // The k-th text broadcast while the silent device reads nothing.
    QString (*message)(int k);
};

void PrintTo(const FloodCase& c, std::ostream* os) {
    *os << c.label;
}

class SilentDeviceTest : public MisbehavingDevicesTest, public ::testing::WithParamInterface<FloodCase> {};

TEST_P(SilentDeviceTest, IsGivenUpWithOneLineWhileTheOthersGetEveryMessage) {
    ASSERT_NO_FATAL_FAILURE(startAndWaitReady());
    std::vector<std::unique_ptr<Device>> readers;
    for (int i = 0; i < 3; ++i)
        readers.push_back(connectDevice());
    SilentDevice silent(kLocal, m_port);
    ASSERT_TRUE(waitUntil([&] { return printed().contains("Connection ready: " + silent.endpoint()); }))
        << dump();
    m_capture.clear();

    // Far more than the system's buffers and the server's bound together; the readers read between
    // bursts, as the event loop lets them.
    QByteArray expected;
    qint64 mostWaiting = 0;
    qsizetype longest = 0;
    int afterGivenUp = 0;
    for (int k = 0; k < 400000 && afterGivenUp < 100; ++k) {
        const QString text = GetParam().message(k);
        m_server->broadcast(text);
        expected += text.toUtf8();
        longest = std::max(longest, text.toUtf8().size());
        for (const Connection* connection : m_server->connections())
            mostWaiting = std::max(mostWaiting, connection->waitingBytes());
        if (k % 20 == 19)
            QCoreApplication::processEvents();
        if (m_server->connections().size() == 3)
            ++afterGivenUp;
    }
    ASSERT_EQ(afterGivenUp, 100) << "the silent device was never given up";
    EXPECT_LE(mostWaiting, Connection::kMaxWaitingBytes + longest);
    EXPECT_EQ(endpoints(),
              QStringList({readers[0]->endpoint(), readers[1]->endpoint(), readers[2]->endpoint()}));

    for (const auto& reader : readers)
        EXPECT_TRUE(reader->waitForReceived(expected))
            << reader->received().size() << " of " << expected.size();
    runEventsFor(100);
    const QString line = "Connection failed: The device stopped reading: more than 262144 bytes or 200 "
                         "messages were waiting for it";
    EXPECT_EQ(printed().join('\n').toStdString(), line.toStdString());
    EXPECT_EQ(logged().last().toStdString(), line.toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Floods, SilentDeviceTest,
    ::testing::Values(FloodCase{"CountMessages",
                                [](int k) {
                                    return barMessage(1 + k / 40, 1 + k % 40 / 10, (k % 40) / 40.0);
                                }},
                      FloodCase{"LongMessages", [](int k) { return QString(1000, QChar('a' + k % 26)); }}),
    [](const ::testing::TestParamInfo<FloodCase>& info) { return info.param.label; });

TEST_F(MisbehavingDevicesTest, OneMessageLongerThanTheBoundStillReachesADeviceThatReads) {
    ASSERT_NO_FATAL_FAILURE(startAndWaitReady());
    auto device = connectDevice();
    m_capture.clear();
    const QString cueList = "GROUP_CUES: " + QString(4 * Connection::kMaxWaitingBytes, QChar('x'));
    m_server->broadcast(cueList);
    m_server->broadcast("BPB: 4");
    EXPECT_TRUE(device->waitForReceived(cueList.toUtf8() + "BPB: 4"));
    EXPECT_EQ(m_server->connections().size(), 1);
    EXPECT_TRUE(printed().isEmpty()) << dump();
}

TEST_F(MisbehavingDevicesTest, ADeviceThatAsksThenHalfClosesAndNeverReadsIsLetGoAfterAGrace) {
    makeServer();
    QByteArray cueList = "GROUP_CUES: ";
    while (cueList.size() < 8 * 1024 * 1024)
        cueList += "{\"id\":\"G1\",\"name\":\"Song\"},";
    m_server->setMessageHandler([&](Connection&, const QString& message) {
        if (message == "REQUEST CUES")
            m_server->broadcast(QString::fromUtf8(cueList));
    });
    ASSERT_NO_FATAL_FAILURE(startAndWaitReady());
    auto reader = connectDevice();
    SilentDevice silent(kLocal, m_port);
    ASSERT_TRUE(waitUntil([&] { return printed().contains("Connection ready: " + silent.endpoint()); }))
        << dump();
    const QPointer<Connection> silentConnection = connectionOf(silent.endpoint());
    ASSERT_TRUE(silentConnection);
    m_capture.clear();

    silent.sendAndShutdown("REQUEST CUES");
    ASSERT_TRUE(waitUntil([&] { return printed().contains("Connection closed or error occurred"); }))
        << dump();
    EXPECT_EQ(endpoints(), QStringList{reader->endpoint()});
    ASSERT_TRUE(silentConnection) << "the answer is still on its way";
    EXPECT_GT(silentConnection->waitingBytes(), 0);
    EXPECT_TRUE(reader->waitForReceived(cueList));
    // What waits for it is bounded in time as well as in size.
    EXPECT_TRUE(waitUntil([&] { return silentConnection.isNull(); }, Connection::kCloseGraceMs + 10000));
    EXPECT_EQ(printed(), QStringList{"Connection closed or error occurred"});
}

TEST_F(MisbehavingDevicesTest, ADeviceThatResetsBeforeItIsAcceptedIsLoggedWithItsEndpointAndForgotten) {
    ASSERT_NO_FATAL_FAILURE(startAndWaitReady());
    auto other = connectDevice();
    m_capture.clear();
    const QString endpoint = connectAndReset(kLocal, m_port); // before the event loop lets the server accept
    ASSERT_FALSE(endpoint.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return printed().contains("📥 New client connection from: " + endpoint); }))
        << dump();
    EXPECT_TRUE(waitUntil([&] { return m_server->connections().size() == 1; })) << dump();
    runEventsFor(100);
    for (const QString& line : printed())
        EXPECT_FALSE(line.endsWith(":0")) << dump();
    EXPECT_EQ(endpoints(), QStringList{other->endpoint()});
    m_server->broadcast("BPB: 4");
    EXPECT_TRUE(other->waitForReceived("BPB: 4"));
}

// The server in a process of its own that may open only a few more descriptors once it is ready.
class DescriptorLimitTest : public ::testing::Test {
protected:
    void SetUp() override {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
        // UndefinedBehaviorSanitizer checks an object's type through a pipe the first time it meets
        // the type; with no descriptor left that check reports sound objects and ends the server.
        GTEST_SKIP() << "the sanitizers need descriptors of their own; the plain build runs this test";
#endif
#endif
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_server.start(QStringLiteral(TAVRO_LIMITED_SERVER), {QString::number(m_port), QStringLiteral("4")});
        ASSERT_TRUE(m_server.waitForStarted());
        ASSERT_TRUE(waitUntil([&] { return lines().contains("limited"); })) << dump();
    }
    void TearDown() override {
        m_server.closeWriteChannel();
        if (!m_server.waitForFinished(10000))
            m_server.kill();
        m_server.waitForFinished();
    }

    QStringList lines() {
        m_output += m_server.readAllStandardOutput();
        return QString::fromUtf8(m_output).split('\n', Qt::SkipEmptyParts);
    }
    std::string dump() { return lines().join('\n').toStdString(); }
    bool isReady(const Device& device) { return lines().contains("Connection ready: " + device.endpoint()); }

    quint16 m_port = freePort();
    QProcess m_server;
    QByteArray m_output;
};

TEST_F(DescriptorLimitTest, AcceptingPausesWithOneLineAndResumesWhenDescriptorsAreFree) {
    const QString pauseLine =
        "Cannot accept more devices (" + tavro::test::systemErrorText(EMFILE) + "); trying again every second";
    std::vector<std::unique_ptr<Device>> devices;
    for (int i = 0; i < 12; ++i) {
        devices.push_back(std::make_unique<Device>(kLocal, m_port));
        ASSERT_TRUE(devices.back()->connected()); // the system takes the connection; the server has not yet
    }
    ASSERT_TRUE(waitUntil([&] { return lines().contains(pauseLine); })) << dump();
    // Several attempts later, it still has said so only once, and some devices wait.
    runEventsFor(3500);
    EXPECT_EQ(lines().count(pauseLine), 1) << dump();
    const auto ready = [&] {
        return std::count_if(devices.begin(), devices.end(), [&](const auto& d) { return d && isReady(*d); });
    };
    const auto readyBefore = ready();
    EXPECT_GE(readyBefore, 1);
    EXPECT_LT(readyBefore, 12);

    // Every device that the server took leaves: the waiting ones are taken in their turn.
    std::vector<std::unique_ptr<Device>> taken;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (auto& device : devices) {
                if (device && isReady(*device)) {
                    device->close();
                    taken.push_back(std::move(device));
                }
            }
            return taken.size() == devices.size();
        },
        60000))
        << dump();

    // And a device that comes once descriptors are free is served at once.
    auto late = std::make_unique<Device>(kLocal, m_port);
    ASSERT_TRUE(waitUntil([&] { return isReady(*late); })) << dump();
    m_server.write("broadcast BPB: 3\n");
    EXPECT_TRUE(late->waitForReceived("BPB: 3"));
}

} // namespace
