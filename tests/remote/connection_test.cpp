#include "remote/Connection.h"

#include "support/ServerTestSupport.h"

#include <QTcpServer>
#include <gtest/gtest.h>

using namespace tavro;
using namespace tavro::testing;

namespace {

// One accepted connection and the device at its other end.
class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_listener.listen(QHostAddress::LocalHost, 0));
        m_device = std::make_unique<Device>(QHostAddress::LocalHost, m_listener.serverPort());
        ASSERT_TRUE(waitUntil([&] { return m_listener.hasPendingConnections(); }));
        QTcpSocket* accepted = m_listener.nextPendingConnection();
        // A small system buffer on the receiving side, so that a few megabytes that nobody reads
        // show whether they wait in the network or pile up in the connection.
        accepted->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 64 * 1024);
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

    QTcpServer m_listener;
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

TEST_F(ConnectionTest, ASendAfterTheDeviceClosedReportsAnError) {
    m_device->close();
    receiveAll(4096);
    std::optional<std::optional<QString>> outcome;
    m_connection->send("BAR: 1.1 0.0", [&](const std::optional<QString>& error) { outcome = error; });
    EXPECT_FALSE(outcome) << "completions come later from the event loop";
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    ASSERT_TRUE(outcome->has_value());
    EXPECT_FALSE(outcome->value().isEmpty());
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
