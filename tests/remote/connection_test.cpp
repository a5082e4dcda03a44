#include "remote/Connection.h"

#include "support/ServerTestSupport.h"

#include <QPointer>
#include <QTcpServer>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

using namespace tavro;
using namespace tavro::testing;

namespace {

// Keeps each accepted descriptor for the test to hand over, as the server's listener does.
class DescriptorServer : public QTcpServer {
public:
    std::vector<int> accepted;

protected:
    void incomingConnection(qintptr socketDescriptor) override { accepted.push_back(int(socketDescriptor)); }
};

// One accepted connection and the device at its other end.
class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_listener.listen(QHostAddress::LocalHost, 0));
        m_device = std::make_unique<Device>(QHostAddress::LocalHost, m_listener.serverPort());
        ASSERT_TRUE(waitUntil([&] { return !m_listener.accepted.empty(); }));
        m_socket = m_listener.accepted.front();
        const int accepted = m_socket;
        // A small system buffer on the receiving side, so that a few megabytes that nobody reads
        // show whether they wait in the network or pile up in the connection.
        const int receiveBuffer = 64 * 1024;
        ::setsockopt(accepted, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        m_connection = new Connection(accepted, &m_owner);
        m_connection->setStateHandler(
            [this](Connection::State state, const QString&) { m_states.push_back(state); });
    }

    struct Receive {
        QByteArray content;
        bool isComplete;
        std::optional<QString> error;
    };

    // Receives until the device's side is complete, asking for at most maxLength bytes each time.
    std::vector<Receive> receiveAll(qint64 maxLength) {
        std::vector<Receive> receives;
        std::function<void()> next = [&] {
            m_connection->receive(maxLength, [&](const QByteArray& content, bool isComplete,
                                                 const std::optional<QString>& error) {
                receives.push_back({content, isComplete, error});
                if (!isComplete && !error)
                    next();
            });
        };
        next();
        EXPECT_TRUE(waitUntil([&] { return !receives.empty() && receives.back().isComplete; }));
        return receives;
    }

    DescriptorServer m_listener;
    int m_socket = -1; // the accepted descriptor, which the connection owns
    QObject m_owner;
    std::unique_ptr<Device> m_device;
    Connection* m_connection = nullptr;
    std::vector<Connection::State> m_states;
};

TEST_F(ConnectionTest, ReceivesAtMostTheAskedLengthAndEndsWithTheLastBytes) {
    m_device->write("0123456789");
    m_device->close();
    const std::vector<Receive> receives = receiveAll(4);
    QByteArray joined;
    for (const Receive& r : receives) {
        EXPECT_LE(r.content.size(), 4);
        EXPECT_FALSE(r.error);
        joined += r.content;
    }
    EXPECT_EQ(joined, "0123456789");
    ASSERT_GE(receives.size(), 3u);
    EXPECT_EQ(receives[0].content, "0123");
    EXPECT_EQ(receives[1].content, "4567");
}

TEST_F(ConnectionTest, BytesThatNobodyAsksForWaitInTheNetworkAndAllArriveInOrderWhenAskedFor) {
    QByteArray sent;
    for (int i = 0; sent.size() < 16 * 1024 * 1024; ++i)
        sent += QByteArray::number(i) + ' ';
    m_device->write(sent);
    // No receive is asked for, as while a command waits for QLab: a device that keeps sending must
    // be held back by the network instead of filling the server's memory.
    EXPECT_FALSE(waitUntil([&] { return m_device->bytesToWrite() == 0; }, 1000))
        << "the connection took in every byte that nobody asked for";

    m_device->close(); // after the device has written everything
    const std::vector<Receive> receives = receiveAll(4096);
    QByteArray joined;
    for (const Receive& r : receives) {
        ASSERT_LE(r.content.size(), 4096);
        joined += r.content;
    }
    EXPECT_EQ(joined.size(), sent.size());
    EXPECT_TRUE(joined == sent);
}

TEST_F(ConnectionTest, SendsToADeviceThatHasGoneReportAnError) {
    m_device->close();
    receiveAll(4096);
    // The end of the stream does not tell a device that has gone from one that still reads: the first
    // send goes out and the device's system answers it with a reset. Without care, the send that then
    // meets the reset would end the whole process with SIGPIPE.
    std::optional<QString> error;
    for (int i = 0; i < 100 && !error; ++i) {
        std::optional<std::optional<QString>> outcome;
        m_connection->send("BAR: 1.1 0.0", [&](const std::optional<QString>& e) { outcome = e; });
        EXPECT_FALSE(outcome) << "completions come later from the event loop";
        ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
        error = *outcome;
        runEventsFor(10);
    }
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->isEmpty());
}

TEST_F(ConnectionTest, ADeviceThatClosesOnlyItsSendingSideStillGetsWhatIsSentAfterItsEnd) {
    m_device->write("REQUEST CUES");
    m_device->shutdownSending();
    const std::vector<Receive> receives = receiveAll(4096);
    ASSERT_EQ(receives.size(), 2u);
    EXPECT_EQ(receives[0].content, "REQUEST CUES");
    EXPECT_FALSE(receives[0].isComplete);
    EXPECT_TRUE(receives[1].content.isEmpty());
    EXPECT_FALSE(receives[1].error);

    std::optional<std::optional<QString>> outcome;
    m_connection->send("GROUP_CUES: []", [&](const std::optional<QString>& error) { outcome = error; });
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    EXPECT_FALSE(outcome->has_value()) << outcome->value().toStdString();
    EXPECT_TRUE(m_device->waitForReceived("GROUP_CUES: []"));
    EXPECT_FALSE(m_device->closedByServer());
}

TEST_F(ConnectionTest, DisposedAfterTheDevicesEndItHandsOverEverythingWaitingThenClosesAndFreesItself) {
    m_device->shutdownSending();
    receiveAll(4096);
    // Long messages until the system takes no more at once, so that the last one waits in the
    // connection when it is disposed.
    QByteArray expected;
    std::optional<std::optional<QString>> outcome;
    for (int i = 0; i < 256 && m_connection->waitingBytes() == 0; ++i) {
        QByteArray cueList = "GROUP_CUES: ";
        for (int k = 0; cueList.size() < 1024 * 1024; ++k)
            cueList += "{\"id\":\"" + QByteArray::number(i) + "." + QByteArray::number(k) + "\"},";
        m_connection->send(cueList, [&](const std::optional<QString>& error) { outcome = error; });
        expected += cueList;
    }
    ASSERT_GT(m_connection->waitingBytes(), 0);
    const QPointer<Connection> connection(m_connection);
    m_connection->dispose();

    EXPECT_TRUE(m_device->waitForReceived(expected))
        << m_device->received().size() << " of " << expected.size();
    EXPECT_TRUE(waitUntil([&] { return m_device->closedByServer(); }));
    EXPECT_TRUE(waitUntil([&] { return connection.isNull(); }));
    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(outcome->has_value());
    EXPECT_EQ(m_states, std::vector<Connection::State>{}) << "a disposed connection reports nothing";
}

TEST_F(ConnectionTest, SendsEachMessageAtOnceWithoutCoalescingItWithTheNext) {
    int noDelay = 0;
    socklen_t length = sizeof noDelay;
    ASSERT_EQ(::getsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, &noDelay, &length), 0);
    EXPECT_NE(noDelay, 0);
}

TEST_F(ConnectionTest, ASuccessfulSendCompletesWithoutError) {
    std::optional<std::optional<QString>> outcome;
    m_connection->send("BPB: 4", [&](const std::optional<QString>& error) { outcome = error; });
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    EXPECT_FALSE(outcome->has_value());
    EXPECT_TRUE(m_device->waitForReceived("BPB: 4"));
}

TEST_F(ConnectionTest, CancelDeliversWhatWasSentClosesAndDropsThePendingReceive) {
    m_connection->start();
    bool received = false;
    m_connection->receive(4096,
                          [&](const QByteArray&, bool, const std::optional<QString>&) { received = true; });
    m_connection->send("BAR: 4.1 0", nullptr);
    m_connection->cancel();
    EXPECT_TRUE(waitUntil([&] { return m_device->closedByServer(); }));
    EXPECT_EQ(m_device->received(), "BAR: 4.1 0");
    ASSERT_TRUE(waitUntil([&] { return m_states.size() == 2; }));
    EXPECT_EQ(m_states, (std::vector{Connection::State::Ready, Connection::State::Cancelled}));
    EXPECT_FALSE(received);

    std::optional<std::optional<QString>> outcome;
    m_connection->send("late", [&](const std::optional<QString>& error) { outcome = error; });
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    EXPECT_TRUE(outcome->has_value());
}

} // namespace
