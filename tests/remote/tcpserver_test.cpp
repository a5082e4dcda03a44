/*
 * Tests TCPServer through ServerFixture, whose makeServer builds a server over a given interface
 * list, whose m_services records each advertisement, and whose printed() and logged() give the
 * lines sent to standard output and to the console log apart. Each test drives the server from the
 * event loop with waitUntil or runEventsFor, because the listener, accepts and reads all happen
 * there rather than inside the calls. The tests cover the start sequence and its lines, accept
 * order and unframed broadcasts, closing devices, UTF-8 decoding and chunking of reads, stop and
 * restart, a failing listener, refused addresses and the choice of interface.
 */
#include "remote/TCPServer.h"

#include "support/ServerFixture.h"

#include <QEventLoop>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <optional>

using namespace tavro;
using namespace tavro::testing;

namespace {

// Adds nothing; every helper and member used below comes from ServerFixture.
class TCPServerTest : public ServerFixture {};

TEST_F(TCPServerTest, StartsAfterTheDelayThenLogsEachStepAndAdvertisesThePort) {
    makeServer();
    // The spy must exist before startServer, since the interface list is read and announced inside
    // that call, once.
    QSignalSpy interfacesChanged(m_server.get(), &TCPServer::interfacesChanged);
    m_server->startServer();
    EXPECT_EQ(interfacesChanged.size(), 1);
    ASSERT_EQ(m_server->interfaces().size(), 1);
    EXPECT_EQ(m_server->interfaces()[0].name, "lo");
    // Views read it as a property.
    EXPECT_EQ(m_server->property("interfaces").value<InterfaceInfoList>().size(), 1);
    // The listener is made later, from the event loop.
    EXPECT_TRUE(printed().isEmpty());

    // The published line is the last of the four start steps, so waiting for it means all of them
    // have happened.
    ASSERT_TRUE(waitUntil([&] { return printed().contains(publishedLine()); })) << dump();
    // Standard output gets the state line as well, but the console log does not: the two lists
    // differ only by "Server state changed: ready".
    EXPECT_EQ(printed(), QStringList({"🚀 Server started on port " + portText(), "Server state changed: ready",
                                      "✅ Server is ready on 127.0.0.1:" + portText(), publishedLine()}));
    EXPECT_EQ(logged(), QStringList({"🚀 Server started on port " + portText(),
                                     "✅ Server is ready on 127.0.0.1:" + portText(), publishedLine()}));
    // Exactly one advertisement is recorded, naming the fixture's own port, so a second start
    // would show up as a second entry.
    ASSERT_EQ(m_services->size(), 1u);
    const PublishedService& service = m_services->front();
    EXPECT_EQ(service.info.domain, "local.");
    EXPECT_EQ(service.info.type, "_Tavro._tcp.");
    EXPECT_EQ(service.info.name, "Tavro Server");
    EXPECT_EQ(service.info.port, m_port);
    EXPECT_TRUE(service.published);
    EXPECT_FALSE(service.stopped);
}

TEST_F(TCPServerTest, DevicesAreKeptInAcceptOrderAndEachGetsEveryBroadcastUnframed) {
    ASSERT_NO_FATAL_FAILURE(startAndWaitReady());
    // Clearing here leaves only the lines caused by what follows, so the empty broadcast below can
    // be shown to print nothing.
    m_capture.clear();
    m_server->broadcast("BAR: 1.1 0.0"); // nobody is connected: nothing is sent, nothing is written
    EXPECT_TRUE(printed().isEmpty());

    std::vector<std::unique_ptr<Device>> devices;
    for (int i = 0; i < 3; ++i)
        devices.push_back(connectDevice());
    QStringList expectedEndpoints;
    QStringList expectedLines;
    for (const auto& device : devices) {
        expectedEndpoints.append(device->endpoint());
        expectedLines.append("📥 New client connection from: " + device->endpoint());
        expectedLines.append("Connection ready: " + device->endpoint());
    }
    // endpoints() lists the server's connections, which must match the order in which the devices
    // connected.
    EXPECT_EQ(endpoints(), expectedEndpoints);
    EXPECT_EQ(printed(), expectedLines);
    // The console log also ends with the same connection lines, so these are logged as well as
    // printed.
    EXPECT_TRUE(logged().join('\n').endsWith(expectedLines.join('\n')));

    m_capture.clear();
    const QString nonAscii = QString::fromUtf8("QLAB_SELECTED: Ça ira – ♩ 🎵");
    // Messages carry no delimiter: the device sees the bytes of each broadcast joined, the empty
    // one adds nothing, and the non-ASCII text arrives as its UTF-8 bytes.
    m_server->broadcast("BAR: 12.2 0.25");
    m_server->broadcast("BPB: 4");
    m_server->broadcast("");
    m_server->broadcast(nonAscii);
    const QByteArray expected = "BAR: 12.2 0.25BPB: 4" + nonAscii.toUtf8();
    for (const auto& device : devices)
        EXPECT_TRUE(device->waitForReceived(expected)) << device->received().toStdString();
    // Broadcasting to connected devices writes no line at all.
    EXPECT_TRUE(printed().isEmpty());
}

TEST_F(TCPServerTest, ADeviceThatClosesIsForgottenAfterItsLastMessageIsHandled) {
    ASSERT_NO_FATAL_FAILURE(startAndWaitReady());
    auto first = connectDevice();
    auto second = connectDevice();
    auto third = connectDevice();
    m_capture.clear();

    // The last message is handled before the close is reported, so the "handled" line comes first
    // and only then is the device dropped.
    second->write("last words");
    second->close();
    ASSERT_TRUE(waitUntil([&] { return printed().contains("Connection closed or error occurred"); }))
        << dump();
    EXPECT_EQ(printed(), QStringList({"handled: last words", "Connection closed or error occurred"}));
    EXPECT_TRUE(logged().endsWith("Connection closed or error occurred"));
    // Removing the middle device keeps the others in their accept order.
    EXPECT_EQ(endpoints(), QStringList({first->endpoint(), third->endpoint()}));

    m_server->broadcast("BPB: 3");
    EXPECT_TRUE(first->waitForReceived("BPB: 3"));
    EXPECT_TRUE(third->waitForReceived("BPB: 3"));
    // The closed device got nothing, so the broadcast did not try to reach it.
    EXPECT_EQ(second->received(), QByteArray());
}

TEST_F(TCPServerTest, AStopWhileAMessageIsHandledEndsThatDevicesLoopSafely) {
    makeServer();
    // QPointer turns null once the Connection object is deleted, which is how the nested loop
    // below learns that the stop destroyed the connection being handled.
    QPointer<Connection> handledConnection;
    bool handled = false;
    m_server->setMessageHandler([&](Connection& connection, const QString&) {
        handledConnection = &connection;
        // The operator chooses another interface while the command still waits, its dialog
        // keeping the event loop running.
        m_server->stopServer();
        QEventLoop loop;
        QTimer poll;
        poll.callOnTimeout([&] {
            if (!handledConnection)
                loop.quit();
        });
        poll.start(5);
        // Caps the nested loop at five seconds so the test ends even if the connection is never
        // deleted.
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        handled = true;
    });
    ASSERT_NO_FATAL_FAILURE(startAndWaitReady());
    auto device = connectDevice();
    m_capture.clear();
    // Any message starts the handler; its text is not used.
    device->write("STOP ");
    ASSERT_TRUE(waitUntil([&] { return handled; }));
    EXPECT_TRUE(waitUntil([&] { return device->closedByServer(); }));
    runEventsFor(100);
    EXPECT_TRUE(m_server->connections().isEmpty());
    // Ending the device's loop because of the stop must not be reported as a close or error.
    EXPECT_FALSE(printed().contains("Connection closed or error occurred")) << dump();
}

TEST_F(TCPServerTest, InvalidUtf8IsDroppedWithALineAndTheDeviceKeepsWorking) {
    ASSERT_NO_FATAL_FAILURE(startAndWaitReady());
    auto device = connectDevice();
    m_capture.clear();
    // The leading bytes are not valid UTF-8, so the whole read is dropped, its valid tail
    // included, and the line is printed but kept out of the console log.
    device->write("\xff\xfe BAR_REQUEST: 1");
    ASSERT_TRUE(waitUntil([&] { return !printed().isEmpty(); }));
    EXPECT_EQ(printed(), QStringList{"Received unknown data format or invalid UTF-8 string"});
    EXPECT_FALSE(logged().contains("Received unknown data format or invalid UTF-8 string"));
    EXPECT_TRUE(m_messages.empty());

    // The same device still works afterwards, and its message keeps its leading blank and line
    // end.
    device->write(" REQUEST CUES\n");
    ASSERT_TRUE(waitUntil([&] { return !m_messages.empty(); }));
    EXPECT_EQ(m_messages[0].text, " REQUEST CUES\n") << "messages are not trimmed";
    // connectionOf maps the test's device to the server's Connection, so this checks the handler
    // was given the right one.
    EXPECT_EQ(m_messages[0].connection, connectionOf(*device));
    EXPECT_EQ(m_server->connections().size(), 1);
}

struct DecodeCase {
    const char* label;
    QByteArray bytes;
    // When empty, the bytes must be refused with the drop line and reach no handler.
    std::optional<QString> text; // none: not valid UTF-8
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.label;
}

class TCPServerDecodeTest : public TCPServerTest, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(TCPServerDecodeTest, AMessageIsItsBytesDecodedAsUtf8) {
    ASSERT_NO_FATAL_FAILURE(startAndWaitReady());
    auto device = connectDevice();
    m_capture.clear();
    device->write(GetParam().bytes);
    // Something is printed in both cases: the handler's line for valid text, the drop line
    // otherwise.
    ASSERT_TRUE(waitUntil([&] { return !printed().isEmpty(); }));
    if (GetParam().text) {
        ASSERT_EQ(m_messages.size(), 1u);
        EXPECT_EQ(m_messages[0].text, *GetParam().text);
    } else {
        EXPECT_EQ(printed(), QStringList{"Received unknown data format or invalid UTF-8 string"});
        EXPECT_TRUE(m_messages.empty());
    }
}

// A message is the read's bytes decoded whole: blanks, line ends, NUL and a byte order mark stay
// in the text, while a stray byte, a cut sequence, an overlong form or a surrogate makes it
// invalid.
INSTANTIATE_TEST_SUITE_P(
    Bytes, TCPServerDecodeTest,
    ::testing::Values(DecodeCase{"Ascii", "REQUEST CUES", QString("REQUEST CUES")},
                      DecodeCase{"BlanksAndLineEndsKept", " STOP \r\n", QString(" STOP \r\n")},
                      DecodeCase{"NonAscii", "REMOTE_SELECTED: \xc3\x87\xe2\x99\xa9",
                                 QString::fromUtf8("REMOTE_SELECTED: Ç♩")},
                      DecodeCase{"NulKept", QByteArray("a\0b", 3), QString::fromUtf8("a\0b", 3)},
                      DecodeCase{"ByteOrderMarkKept", "\xef\xbb\xbfhi", QString(QChar(0xFEFF)) + "hi"},
                      DecodeCase{"StrayByte", "abc\xff", std::nullopt},
                      DecodeCase{"CutSequence", "abc\xc3", std::nullopt},
                      DecodeCase{"Overlong", "\xc0\xaf", std::nullopt},
                      DecodeCase{"Surrogate", "\xed\xa0\x80", std::nullopt}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return info.param.label; });

TEST_F(TCPServerTest, MoreThan4096BytesAtOnceAreSeveralMessagesInOrder) {
    ASSERT_NO_FATAL_FAILURE(startAndWaitReady());
    auto device = connectDevice();
    QByteArray sent;
    // Builds "0123456789" repeated until 10000 ASCII bytes, so the Latin-1 comparison below equals
    // the UTF-8 decode.
    for (int i = 0; sent.size() < 10000; ++i)
        sent += QByteArray::number(i % 10);
    device->write(sent);
    ASSERT_TRUE(waitUntil([&] {
        qsizetype total = 0;
        for (const Received& r : m_messages)
            total += r.text.size();
        return total >= sent.size();
    }));
    QString joined;
    for (const Received& r : m_messages) {
        EXPECT_GE(r.text.size(), 1);
        // No message exceeds 4096 characters, so one write of 10000 bytes is split across several
        // reads.
        EXPECT_LE(r.text.size(), 4096);
        joined += r.text;
    }
    // 10000 bytes need at least three pieces of up to 4096 each: two hold only 8192.
    EXPECT_GE(m_messages.size(), 3u);
    // The joined pieces equal what was sent, so no byte is lost, repeated or reordered.
    EXPECT_EQ(joined, QString::fromLatin1(sent));
}

TEST_F(TCPServerTest, SendToReachesThatDeviceOnly) {
    ASSERT_NO_FATAL_FAILURE(startAndWaitReady());
    auto first = connectDevice();
    auto second = connectDevice();
    Connection* firstConnection = connectionOf(*first);
    ASSERT_NE(firstConnection, nullptr);
    m_capture.clear();
    // sendTo goes to one connection only; the first device receives both texts run together in
    // call order, the second only the broadcast.
    m_server->sendTo(*firstConnection, "only you");
    m_server->broadcast("everyone");
    EXPECT_TRUE(first->waitForReceived("only youeveryone"));
    EXPECT_TRUE(second->waitForReceived("everyone"));
    EXPECT_TRUE(printed().isEmpty());
}

TEST_F(TCPServerTest, StopCancelsListenerAndDevicesAfterDeliveringWhatWasSentAndWithdrawsTheAdvertisement) {
    ASSERT_NO_FATAL_FAILURE(startAndWaitReady());
    auto first = connectDevice();
    auto second = connectDevice();
    m_capture.clear();

    // Broadcasting just before the stop shows that what was already sent is delivered before the
    // devices are closed.
    m_server->broadcast("BPB: 4");
    m_server->stopServer();
    // The connection list is emptied within stopServer itself, not later from the event loop.
    EXPECT_TRUE(m_server->connections().isEmpty());
    EXPECT_EQ(printed(), QStringList{"🛑 Server stopped"});
    EXPECT_TRUE(logged().endsWith("🛑 Server stopped"));
    ASSERT_EQ(m_services->size(), 1u);
    // The advertisement stays in the record but is marked stopped.
    EXPECT_TRUE(m_services->front().stopped);

    for (Device* device : {first.get(), second.get()}) {
        EXPECT_TRUE(waitUntil([&] { return device->closedByServer(); }));
        EXPECT_EQ(device->received(), "BPB: 4");
    }
    // The listener's handler still reports its cancellation; the cancelled devices are quiet.
    ASSERT_TRUE(waitUntil([&] { return printed().size() >= 2; }));
    runEventsFor(200);
    EXPECT_EQ(printed(), QStringList({"🛑 Server stopped", "Server state changed: cancelled"}));
    EXPECT_FALSE(canConnect(kLocal, m_port));

    // The next start begins with no device.
    m_capture.clear();
    // Starting again makes a new listener and a second advertisement, and no device from before is
    // carried over.
    m_server->startServer();
    ASSERT_TRUE(waitUntil([&] { return printed().contains(publishedLine()); })) << dump();
    EXPECT_TRUE(m_server->connections().isEmpty());
    auto third = connectDevice();
    EXPECT_EQ(endpoints(), QStringList{third->endpoint()});
    EXPECT_EQ(m_services->size(), 2u);
}

// With nothing running, the stop prints and logs its line and nothing is advertised.
TEST_F(TCPServerTest, StopOnAStoppedServerOnlySaysSo) {
    makeServer();
    m_server->stopServer();
    runEventsFor(300);
    EXPECT_EQ(printed(), QStringList{"🛑 Server stopped"});
    EXPECT_EQ(logged(), QStringList{"🛑 Server stopped"});
    EXPECT_TRUE(m_services->empty());
}

// A stop before kListenerDelayMs has passed cancels the scheduled listener; waiting three times
// the delay shows it is never made.
TEST_F(TCPServerTest, StopWithinTheDelayWithdrawsTheScheduledListener) {
    makeServer();
    m_server->startServer();
    m_server->stopServer();
    runEventsFor(TCPServer::kListenerDelayMs * 3);
    EXPECT_EQ(printed(), QStringList{"🛑 Server stopped"});
    EXPECT_FALSE(canConnect(kLocal, m_port));
}

TEST_F(TCPServerTest, ARestartOverARunningListenerReplacesListenerAndAdvertisement) {
    // The stored name is changed only after the first start, so the second start, with no stop
    // between, picks en0's 127.0.0.2.
    makeServer({makeInterface("lo", "127.0.0.1"), makeInterface("en0", "127.0.0.2")});
    ASSERT_NO_FATAL_FAILURE(startAndWaitReady());
    m_settings.setValue(SettingsKey::kStoredInterfaceName, "en0");
    m_capture.clear();
    m_server->startServer();
    ASSERT_TRUE(waitUntil([&] { return printed().contains(publishedLine()); })) << dump();
    // The old listener is cancelled by the restart, its advertisement marked stopped and a new one
    // recorded.
    EXPECT_TRUE(printed().contains("Server state changed: cancelled"));
    EXPECT_TRUE(printed().contains("✅ Server is ready on 127.0.0.2:" + portText()));
    EXPECT_FALSE(canConnect(kLocal, m_port));
    EXPECT_TRUE(canConnect(QHostAddress("127.0.0.2"), m_port));
    ASSERT_EQ(m_services->size(), 2u);
    EXPECT_TRUE((*m_services)[0].stopped);
    EXPECT_FALSE((*m_services)[1].stopped);
}

TEST_F(TCPServerTest, AListenerThatFailsAfterItsStartShowsOnlyInTheStateLine) {
    // The occupant holds the port, so the server's listener starts and then fails; only the
    // printed state line shows it, with no advertisement.
    QTcpServer occupant;
    ASSERT_TRUE(occupant.listen(kLocal, m_port));
    makeServer();
    m_server->startServer();
    ASSERT_TRUE(waitUntil([&] { return printed().size() >= 2; })) << dump();
    runEventsFor(200);
    const QStringList lines = printed();
    ASSERT_EQ(lines.size(), 2) << dump();
    EXPECT_EQ(lines[0], "🚀 Server started on port " + portText());
    EXPECT_TRUE(lines[1].startsWith("Server state changed: failed(")) << dump();
    EXPECT_TRUE(lines[1].endsWith(")"));
    EXPECT_EQ(logged(), QStringList{"🚀 Server started on port " + portText()});
    EXPECT_TRUE(m_services->empty());

    // The failed listener stays until the stop, which cancels it.
    m_capture.clear();
    // The failed listener still exists, so the stop cancels it and reports that as usual.
    m_server->stopServer();
    ASSERT_TRUE(waitUntil([&] { return printed().size() >= 2; })) << dump();
    EXPECT_EQ(printed(), QStringList({"🛑 Server stopped", "Server state changed: cancelled"}));
}

TEST_F(TCPServerTest, AnAddressThatIsNotIPv4IsRefusedInsteadOfListeningEverywhere) {
    // An empty address, an IPv6 address and a host name are each refused with a line quoting them,
    // and nothing listens on the port.
    for (const QString& address : {QString(""), QString("::1"), QString("localhost")}) {
        m_capture.clear();
        makeServer({makeInterface("lo", address)});
        m_server->startServer();
        runEventsFor(TCPServer::kListenerDelayMs * 3);
        const QString line = "❌ Failed to start TCP server: \"" + address + "\" is not an IPv4 address";
        EXPECT_EQ(printed(), QStringList{line});
        EXPECT_TRUE(logged().endsWith(line));
        EXPECT_FALSE(canConnect(kLocal, m_port));
    }
}

// Interface choice with given interface lists; with interfaces of the machine's own names it is
// tested in a private network namespace.
struct ChoiceCase {
    // Each case gives a stored name, or none when it is unset, a list of interfaces and the
    // address expected to be chosen.
    const char* label;
    std::optional<QString> storedName;
    InterfaceInfoList interfaces;
    std::optional<QString> chosenAddress; // none: no suitable interface
};

void PrintTo(const ChoiceCase& c, std::ostream* os) {
    *os << c.label;
}

class TCPServerChoiceTest : public TCPServerTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(TCPServerChoiceTest, ListensOnTheChosenInterfaceOnly) {
    const ChoiceCase& c = GetParam();
    if (c.storedName)
        m_settings.setValue(SettingsKey::kStoredInterfaceName, *c.storedName);
    makeServer(c.interfaces);
    m_server->startServer();

    const InterfaceInfoList listed = m_server->interfaces();
    // The server lists the given interfaces unchanged and in order, repeated names included.
    ASSERT_EQ(listed.size(), c.interfaces.size());
    for (qsizetype i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(listed[i].id, c.interfaces[i].id);
        EXPECT_EQ(listed[i].ipAddress, c.interfaces[i].ipAddress);
    }

    if (!c.chosenAddress) {
        runEventsFor(TCPServer::kListenerDelayMs * 3);
        EXPECT_EQ(printed(), QStringList{"❌ No suitable interface found."});
        EXPECT_EQ(logged(), QStringList{"❌ No suitable interface found."});
        for (const InterfaceInfo& info : c.interfaces)
            EXPECT_FALSE(canConnect(QHostAddress(info.ipAddress), m_port)) << info.ipAddress.toStdString();
        return;
    }
    ASSERT_TRUE(waitUntil([&] { return printed().contains(publishedLine()); })) << dump();
    EXPECT_TRUE(printed().contains("✅ Server is ready on " + *c.chosenAddress + ":" + portText())) << dump();
    // Only the chosen address accepts connections; every other listed address is refused.
    for (const InterfaceInfo& info : c.interfaces) {
        EXPECT_EQ(canConnect(QHostAddress(info.ipAddress), m_port), info.ipAddress == *c.chosenAddress)
            << info.ipAddress.toStdString();
    }
}

// The choice: unset means the kLoopbackInterfaceName entry; a stored name takes that name's first
// entry; otherwise the first lo1 entry is used, never lo0; names match exactly, case included; an
// empty list chooses nothing.
INSTANTIATE_TEST_SUITE_P(
    Lists, TCPServerChoiceTest,
    ::testing::Values(ChoiceCase{"UnsetMeansTheLoopbackInterface",
                                 std::nullopt,
                                 {makeInterface("en0", "127.0.0.2"),
                                  makeInterface(kLoopbackInterfaceName, "127.0.0.1")},
                                 QString("127.0.0.1")},
                      ChoiceCase{"StoredNameWithTwoAddressesTakesTheFirst",
                                 QString("en0"),
                                 {makeInterface("lo", "127.0.0.1"), makeInterface("en0", "127.0.0.2"),
                                  makeInterface("en0", "127.0.0.3")},
                                 QString("127.0.0.2")},
                      ChoiceCase{"StoredLo0IsUsedWhenPresent",
                                 QString("lo0"),
                                 {makeInterface("lo", "127.0.0.1"), makeInterface("lo0", "127.0.0.6")},
                                 QString("127.0.0.6")},
                      ChoiceCase{"MissingStoredNameFallsBackToLo1",
                                 QString("wlan7"),
                                 {makeInterface("lo", "127.0.0.1"), makeInterface("lo1", "127.0.0.4"),
                                  makeInterface("lo1", "127.0.0.5")},
                                 QString("127.0.0.4")},
                      ChoiceCase{"EmptyStoredNameFallsBackToLo1",
                                 QString(""),
                                 {makeInterface("lo", "127.0.0.1"), makeInterface("lo1", "127.0.0.4")},
                                 QString("127.0.0.4")},
                      ChoiceCase{"MissingDefaultFallsBackToLo1",
                                 std::nullopt,
                                 {makeInterface("en0", "127.0.0.2"), makeInterface("lo1", "127.0.0.4")},
                                 QString("127.0.0.4")},
                      ChoiceCase{"TheFallbackIsLo1NotLo0",
                                 QString("wlan7"),
                                 {makeInterface("lo", "127.0.0.1"), makeInterface("lo0", "127.0.0.6")},
                                 std::nullopt},
                      ChoiceCase{"NamesAreComparedExactly",
                                 QString("EN0"),
                                 {makeInterface("en0", "127.0.0.2"), makeInterface("LO1", "127.0.0.4")},
                                 std::nullopt},
                      ChoiceCase{"EmptyList", std::nullopt, {}, std::nullopt}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return info.param.label; });

} // namespace
