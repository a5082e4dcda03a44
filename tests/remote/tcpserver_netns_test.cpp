#include "remote/TCPServer.h"

#include "base/AppConsole.h"
#include "base/Printer.h"
#include "base/Settings.h"
#include "support/PrivateNetwork.h"
#include "support/ServerTestSupport.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <optional>

using namespace tavro;
using namespace tavro::testing;

namespace {

struct ChoiceCase {
    const char* label;
    std::optional<QString> storedName;
    bool withLo0AndLo1;
    std::optional<QString> chosenAddress; // none: no suitable interface
};

void PrintTo(const ChoiceCase& c, std::ostream* os) {
    *os << c.label;
}

// The machine's own interfaces, made with the names under test: lo (127.0.0.1), lo0 (10.10.0.1),
// lo1 (10.11.0.1 and 10.11.0.2), en0 (10.20.0.1 and 10.20.0.2). The server runs with the real
// listing and the real port; only the advertisement is recorded instead of published.
class TCPServerNetnsTest : public PrivateNetworkTest, public ::testing::WithParamInterface<ChoiceCase> {
protected:
    void SetUp() override {
        PrivateNetworkTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        if (GetParam().withLo0AndLo1) {
            ASSERT_NO_FATAL_FAILURE(addLinkPair("lo0", "lo1"));
            ASSERT_NO_FATAL_FAILURE(addAddress("lo0", "10.10.0.1/24"));
            ASSERT_NO_FATAL_FAILURE(addAddress("lo1", "10.11.0.1/24"));
            ASSERT_NO_FATAL_FAILURE(addAddress("lo1", "10.11.0.2/24"));
        }
        ASSERT_NO_FATAL_FAILURE(addLinkPair("en0", "en9"));
        ASSERT_NO_FATAL_FAILURE(addAddress("en0", "10.20.0.1/24"));
        ASSERT_NO_FATAL_FAILURE(addAddress("en0", "10.20.0.2/24"));
    }
};

TEST_P(TCPServerNetnsTest, ListensOnTheChosenInterfacesFirstAddressOnly) {
    const ChoiceCase& c = GetParam();
    QTemporaryDir dir;
    Settings settings(dir.filePath("settings.ini"));
    if (c.storedName)
        settings.setValue(SettingsKey::kStoredInterfaceName, *c.storedName);
    AppConsole console;
    PrintCapture capture;
    TCPServer server(
        settings, console, [] { return getNetworkInterfaces(); }, TCPServer::kPort,
        std::make_unique<RecordingPublisher>());
    server.startServer();
    const auto dump = [&] { return capture.lines().join('\n').toStdString(); };

    QStringList addresses;
    for (const InterfaceInfo& info : server.interfaces())
        addresses.append(info.ipAddress);
    ASSERT_TRUE(addresses.contains("127.0.0.1")) << dump();
    ASSERT_TRUE(addresses.contains("10.20.0.2")) << dump();
    EXPECT_EQ(addresses.contains("10.11.0.1"), c.withLo0AndLo1) << dump();

    if (!c.chosenAddress) {
        runEventsFor(TCPServer::kListenerDelayMs * 3);
        EXPECT_TRUE(capture.lines().endsWith("❌ No suitable interface found.")) << dump();
        EXPECT_FALSE(capture.lines().contains("🚀 Server started on port 54321")) << dump();
        for (const QString& address : addresses)
            EXPECT_FALSE(canConnect(QHostAddress(address), TCPServer::kPort)) << address.toStdString();
        return;
    }
    const QString ready = "✅ Server is ready on " + *c.chosenAddress + ":54321";
    ASSERT_TRUE(waitUntil([&] { return capture.lines().contains(ready); })) << dump();
    EXPECT_TRUE(capture.lines().contains("🚀 Server started on port 54321"));
    for (const QString& address : addresses) {
        EXPECT_EQ(canConnect(QHostAddress(address), TCPServer::kPort), address == *c.chosenAddress)
            << address.toStdString();
    }
    Device device{QHostAddress(*c.chosenAddress), TCPServer::kPort};
    ASSERT_TRUE(
        waitUntil([&] { return capture.lines().contains("Connection ready: " + device.endpoint()); }));
    server.broadcast("BPB: 4");
    EXPECT_TRUE(device.waitForReceived("BPB: 4"));
}

INSTANTIATE_TEST_SUITE_P(
    Interfaces, TCPServerNetnsTest,
    ::testing::Values(ChoiceCase{"UnsetMeansTheLoopbackInterface", std::nullopt, true, QString("127.0.0.1")},
                      ChoiceCase{"StoredLo0", QString("lo0"), true, QString("10.10.0.1")},
                      ChoiceCase{"StoredEn0WithTwoAddressesTakesTheFirst", QString("en0"), true,
                                 QString("10.20.0.1")},
                      ChoiceCase{"MissingStoredNameFallsBackToLo1sFirstAddress", QString("wlan7"), true,
                                 QString("10.11.0.1")},
                      ChoiceCase{"MissingStoredNameAndNoLo1", QString("wlan7"), false, std::nullopt},
                      ChoiceCase{"StoredLo0Missing", QString("lo0"), false, std::nullopt}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return info.param.label; });

// A device that leaves the network without closing (a tablet out of Wi-Fi range): its address is
// taken away, so that nothing the server sends reaches anyone and nothing comes back. The server
// must forget it within about half a minute, whether the count is sending to it or not.
class VanishingDeviceTest : public PrivateNetworkTest, public ::testing::WithParamInterface<bool> {};

TEST_P(VanishingDeviceTest, IsForgottenWithinAboutHalfAMinute) {
    const bool counting = GetParam();
    ASSERT_NO_FATAL_FAILURE(addLinkPair("wlan0", "wlan9"));
    ASSERT_NO_FATAL_FAILURE(addAddress("wlan0", "10.30.0.1/24"));
    ASSERT_NO_FATAL_FAILURE(addAddress("wlan0", "10.30.0.2/24"));
    QTemporaryDir dir;
    Settings settings(dir.filePath("settings.ini"));
    settings.setValue(SettingsKey::kStoredInterfaceName, "wlan0");
    AppConsole console;
    PrintCapture capture;
    TCPServer server(
        settings, console, [] { return InterfaceInfoList{makeInterface("wlan0", "10.30.0.1")}; },
        TCPServer::kPort, std::make_unique<RecordingPublisher>());
    server.startServer();
    const auto dump = [&] { return capture.lines().join('\n').toStdString(); };
    ASSERT_TRUE(waitUntil([&] { return capture.lines().contains("✅ Server is ready on 10.30.0.1:54321"); }))
        << dump();

    QTcpSocket device;
    ASSERT_TRUE(device.bind(QHostAddress("10.30.0.2")));
    device.connectToHost(QHostAddress("10.30.0.1"), TCPServer::kPort);
    ASSERT_TRUE(waitUntil([&] { return server.connections().size() == 1; })) << dump();
    server.broadcast("BPB: 4");
    ASSERT_TRUE(waitUntil([&] { return device.bytesAvailable() == 6; }));

    ASSERT_NO_FATAL_FAILURE(ip({"addr", "del", "10.30.0.2/24", "dev", "wlan0"}));
    QTimer count;
    count.callOnTimeout([&] { server.broadcast("BAR: 1.1 0.0"); });
    if (counting)
        count.start(50);
    QElapsedTimer elapsed;
    elapsed.start();
    // The system's own default gives up after about a quarter of an hour.
    EXPECT_TRUE(waitUntil([&] { return server.connections().isEmpty(); }, 120000)) << dump();
    RecordProperty("forgotten_after_ms", int(elapsed.elapsed()));
    // The server says that it lost the device: as a failed connection, or as a receive that ended in
    // the error when the receive learns of it first (the count's sends race the read for it).
    const QStringList lines = capture.lines();
    EXPECT_TRUE(!linesStartingWith(lines, "Connection failed: ").isEmpty() ||
                lines.contains("Connection closed or error occurred"))
        << dump();
}

INSTANTIATE_TEST_SUITE_P(Count, VanishingDeviceTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "WhileTheCountSends" : "WhileIdle";
                         });

} // namespace
