// Start-up where the session bus is missing or already serves a Tavro: without a bus the window and
// the server come up and QLab is simply not found; a second Tavro shows the operator the first one's
// window before it leaves. The binary runs in a private network namespace, so the server's port is
// its own.
#include "app/AppServices.h"
#include "base/AppConsole.h"
#include "base/DeviceMessages.h"
#include "base/Printer.h"
#include "base/Settings.h"
#include "engine/BarCounterManager.h"
#include "platform/DBusNames.h"
#include "remote/TCPServer.h"
#include "tests/app/E2eSupport.h"
#include "tests/remote/support/PrivateNetwork.h"
#include "tests/support/SystemText.h"
#include "ui/ContentView.h"
#include "ui/CounterButton.h"
#include "ui/CueListWindow.h"
#include "ui/WindowBehaviour.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

using namespace tavro;
using namespace tavro::test;

namespace {

const char* const kNoBusLine =
    "No D-Bus session bus: QLab cannot be asked and QLab's commands cannot reach Tavro (";
const char* const kServerReady = "✅ Server is ready on 127.0.0.1:54321";

// The settings of this process alone, read where the application reads them; made before the
// application's settings are first used.
const QTemporaryDir& configHome() {
    static QTemporaryDir dir;
    return dir;
}

// ---- the program without a session bus

struct NoBusCase {
    const char* name;
    // The address the program is given; none: the variable is not set at all.
    const char* address;
};

void PrintTo(const NoBusCase& c, std::ostream* os) {
    *os << c.name;
}

class TavroWithoutBusTest : public tavro::testing::PrivateNetworkTest,
                            public ::testing::WithParamInterface<NoBusCase> {};

TEST_P(TavroWithoutBusTest, OpensItsWindowServesTheDevicesAndFindsNoQLab) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    env.remove("DBUS_STARTER_ADDRESS");
    // Nowhere to find or start a bus either: no X display to autolaunch one for, and a runtime
    // directory without the per-user bus socket.
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("XDG_RUNTIME_DIR", dir.path());
    if (GetParam().address)
        env.insert("DBUS_SESSION_BUS_ADDRESS", GetParam().address);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("AVAHI_COMPAT_NOWARN", "1");
    env.insert("XDG_CONFIG_HOME", dir.filePath("config"));

    Program tavro(TAVRO_PROGRAM, {}, env);
    ASSERT_TRUE(tavro.waitForLine(kServerReady))
        << tavro.output().toStdString() << tavro.errors().toStdString();
    const QStringList said = tavro.output().split('\n').filter(kNoBusLine);
    EXPECT_EQ(said.size(), 1) << tavro.output().toStdString();
    EXPECT_FALSE(tavro.output().contains("Tavro is ready: ")) << "it serves nothing on a bus";

    // Devices are served; a bar they ask for finds QLab not running, at once.
    Device device;
    ASSERT_TRUE(device.waitForConnected());
    device.write(kHandshakeRequest);
    ASSERT_TRUE(device.waitForText(kHandshakeAnswer)) << device.received().toStdString();
    device.write("BAR_REQUEST: 3");
    EXPECT_TRUE(tavro.waitForLine("AppleScript error from Get Files and Start Bar: QLab is not running."))
        << tavro.output().toStdString();
    EXPECT_TRUE(tavro.waitForLine("Received Bar: 3")) << tavro.output().toStdString();
    EXPECT_TRUE(tavro.running());

    // The quit closes the main window, which the program had opened.
    tavro.signal(SIGTERM);
    EXPECT_EQ(tavro.exitCode(), 0) << tavro.errors().toStdString();
    EXPECT_TRUE(tavro.hasLine("view dissapeared")) << tavro.output().toStdString();
    EXPECT_EQ(tavro.output().split('\n').filter(kNoBusLine), said);
}

const NoBusCase kNoBus[] = {
    {"AddressUnset", nullptr},
    {"AddressOfNoBus", "unix:path=/nonexistent/tavro-test-bus"},
};

INSTANTIATE_TEST_SUITE_P(Buses, TavroWithoutBusTest, ::testing::ValuesIn(kNoBus),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the application as the program assembles it, in this process

class StartupWindowTest : public tavro::testing::PrivateNetworkTest {
protected:
    void SetUp() override {
        PrivateNetworkTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(configHome().isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome().path()));
        // Nothing stored: the server takes "lo".
        Settings::shared().remove(QString::fromLatin1(SettingsKey::kStoredInterfaceName));
        m_consoleStart = AppConsole::shared().logText().size();
    }

    void TearDown() override {
        delete cueListWindow();
        m_window.reset();
        if (m_services) {
            m_services->server().stopServer();
            m_services.reset();
        }
        PrivateNetworkTest::TearDown();
    }

    // What the program's entry makes: the services on the bus, then the main window, shown.
    void startApplication(const QDBusConnection& bus) {
        m_services = std::make_unique<AppServices>(bus);
        if (m_services->hasSessionBus()) {
            QString error;
            ASSERT_TRUE(m_services->serveScriptingCommands(&error)) << error.toStdString();
        }
        m_window = std::make_unique<ContentView>(MainViewServices{
            m_services->manager(), m_services->progressModel(), m_services->qlab(), m_services->server(),
            m_services->console(), m_services->settings(), m_services->goContext()});
        m_services->setActivateHandler([view = QPointer<ContentView>(m_window.get())] {
            if (view)
                bringToFront(view);
        });
        m_window->show();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return console().contains(QString(kServerReady) + "\n"); }, kWaitMs))
            << console().toStdString();
    }

    // What the console pane shows of this test's application.
    QString console() const { return AppConsole::shared().logText().mid(m_consoleStart); }

    std::unique_ptr<AppServices> m_services;
    std::unique_ptr<ContentView> m_window;
    qsizetype m_consoleStart = 0;
};

TEST_F(StartupWindowTest, WithoutABusTheOperatorIsToldOnceAndTheCounterFindsQLabNotOpen) {
    PrintCapture printed;
    const QString busName = QStringLiteral("startup-no-bus");
    {
        const QDBusConnection nowhere =
            QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/tavro-test-bus"), busName);
        ASSERT_FALSE(nowhere.isConnected());
        ASSERT_NO_FATAL_FAILURE(startApplication(nowhere));
    }
    const QString told =
        QString::fromUtf8(kNoBusLine) +
        "Failed to connect to socket /nonexistent/tavro-test-bus: " + systemErrorText(ENOENT) + ")";
    EXPECT_EQ(printed.lines().filter(kNoBusLine), QStringList{told});
    EXPECT_EQ(console().split('\n').filter(kNoBusLine), QStringList{told}) << console().toStdString();
    EXPECT_TRUE(m_window->isVisible());

    QStringList alerts;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        alerts << box->text();
        box->buttons().first()->click();
    });
    printed.clear();
    m_window->counterButton()->click();
    EXPECT_EQ(alerts, QStringList{"QLab not open or workspace not found"});
    EXPECT_EQ(printed.lines(), QStringList{"QLab not open"});
    EXPECT_EQ(m_services->manager().barCounter(), "1.1");

    m_window.reset();
    m_services->server().stopServer();
    m_services.reset();
    QDBusConnection::disconnectFromBus(busName);
}

TEST_F(StartupWindowTest, ASecondTavroLeavesWithItsLineAndBringsTheFirstOnesWindowToTheFront) {
    BusConnection client;
    TAVRO_REQUIRE_BUS(client);
    ASSERT_FALSE(nameHasOwner(client.get(), dbus::kTavroService)) << "another Tavro runs on this bus";
    ASSERT_NO_FATAL_FAILURE(startApplication(QDBusConnection::sessionBus()));
    m_window->showMinimized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_window->isMinimized(); }, kWaitMs));
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &other; }, kWaitMs));

    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("AVAHI_COMPAT_NOWARN", "1");
    env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    Program second(TAVRO_PROGRAM, {}, env);
    // This process answers the second one's request on its event loop: keep it turning.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !second.running(); }, kWaitMs));
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_TRUE(second.errors().split('\n').contains(
        "tavro: the bus name app.tavro.Tavro is already taken (is Tavro already running?)"))
        << second.errors().toStdString();

    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == m_window.get(); }, kWaitMs));
    EXPECT_FALSE(m_window->isMinimized());
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_TRUE(nameHasOwner(client.get(), dbus::kTavroService)) << "the first Tavro serves on";
}

} // namespace
