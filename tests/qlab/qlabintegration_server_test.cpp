// The cue list reaches a device through the real server: the bytes on the socket are the
// "GROUP_CUES: " text exactly, quotes, slashes and non-ASCII names included.
#include "qlab/QLabIntegration.h"

#include "BridgeFakes.h"
#include "base/AppConsole.h"
#include "base/Printer.h"
#include "base/Settings.h"
#include "qlab/ScriptTemplate.h"
#include "remote/TCPServer.h"
#include "tests/remote/support/ServerTestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tavro;

namespace {

// A real server on a free loopback port with one device connected: the integration sends the group
// cue list, and the device must receive exactly the expected bytes.
TEST(QLabIntegrationServerTest, DeviceReceivesTheCueListByteForByte) {
    QTemporaryDir dir;
    Settings settings(dir.filePath("settings.ini"));
    AppConsole console;
    PrintCapture printed;
    const quint16 port = tavro::testing::freePort();
    // The interface list is fixed to loopback, and the publisher only records, so nothing is
    // announced on the network.
    TCPServer server(
        settings, console, [] { return InterfaceInfoList{tavro::testing::makeInterface("lo", "127.0.0.1")}; },
        port, std::make_unique<tavro::testing::RecordingPublisher>());
    server.startServer();
    // Waiting for the publish line ensures the server is listening before the device connects.
    ASSERT_TRUE(tavro::testing::waitUntil([&] {
        return printed.lines().contains("Bonjour service published on port " + QString::number(port));
    }));
    tavro::testing::Device device(QHostAddress(QStringLiteral("127.0.0.1")), port);
    // The cue list goes to connected devices, so the server must have accepted this one first.
    ASSERT_TRUE(tavro::testing::waitUntil([&] { return server.connections().size() == 1; }));

    const QString status = *scriptFromTemplate("status");
    FakeScriptRunner runner;
    // The status script reports that the workspace and cue were found; any other script answers
    // with two id and name pairs, whose names hold a slash, quotes, a backslash, a tab and
    // non-ASCII characters.
    runner.answerWith([&](const QString& source) {
        if (source == status)
            return ScriptOutcome::succeeded(ScriptDescriptor::text("workspace and cue found"));
        return ScriptOutcome::succeeded(ScriptDescriptor::list(
            {ScriptDescriptor::list(
                 {ScriptDescriptor::text("4F2A-11"),
                  ScriptDescriptor::text(QString::fromUtf8("Act 1 / \"Ouverture\" – Grüße ♩"))}),
             ScriptDescriptor::list({ScriptDescriptor::text("B\\7"), ScriptDescriptor::text("Tab\there")})}));
    });
    FakeRunningApplications running;
    QLabIntegration qlab(runner, running, console, server, settings);

    qlab.getValidGroupCues("Network");
    // In JSON form, the slash, quote, backslash and tab are escaped, while the non-ASCII
    // characters pass as raw bytes.
    const QByteArray expected = "GROUP_CUES: [{\"id\":\"4F2A-11\",\"name\":\"Act 1 \\/ \\\"Ouverture\\\" "
                                "\xE2\x80\x93 Gr\xC3\xBC\xC3\x9F"
                                "e \xE2\x99\xA9\"},{\"id\":\"B\\\\7\",\"name\":\"Tab\\there\"}]";
    EXPECT_TRUE(device.waitForReceived(expected)) << device.received().toStdString();
}

} // namespace
