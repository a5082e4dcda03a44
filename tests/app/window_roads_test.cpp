// The application as the program assembles it (its services and its main window), driven through the
// window as the operator drives it, with the QLab stand-in program and remote devices: the counter's
// GO, "Stop Tavro", a refusal, and the interface picker's restart of the server. The window cannot
// be clicked from outside the program, so the test hosts what the program's entry makes.
#include "app/AppServices.h"
#include "base/AppConsole.h"
#include "base/Settings.h"
#include "engine/BeatProgressModel.h"
#include "platform/DBusNames.h"
#include "platform/DBusScriptRunner.h"
#include "remote/TCPServer.h"
#include "tests/app/E2eSupport.h"
#include "tests/app/RoadsWorkspace.h"
#include "tests/remote/support/PrivateNetwork.h"
#include "ui/ContentView.h"
#include "ui/CounterButton.h"
#include "ui/CueListWindow.h"
#include "ui/InterfacePickerView.h"
#include "ui/SettingsOptionsView.h"
#include "ui/SettingsView.h"

#include <QComboBox>
#include <QPushButton>
#include <QTemporaryDir>

using namespace tavro;
using namespace tavro::test;

namespace {

const char* const kOutOfRange = "The bar number is out of range. Bar needs to be between 1 and 1001";

// The settings of this process alone, read where the application reads them; made before the
// application's settings are first used.
const QTemporaryDir& configHome() {
    static QTemporaryDir dir;
    return dir;
}

class WindowRoadsTest : public tavro::testing::PrivateNetworkTest {
protected:
    void SetUp() override {
        PrivateNetworkTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Besides the loopback interface, one more for the interface picker to offer.
        ASSERT_NO_FATAL_FAILURE(addLinkPair("en0", "en9"));
        ASSERT_NO_FATAL_FAILURE(addAddress("en0", "10.20.0.1/24"));
        TAVRO_REQUIRE_BUS(m_client);
        ASSERT_FALSE(nameHasOwner(m_client.get(), dbus::kTavroService)) << "another Tavro runs on this bus";
        ASSERT_FALSE(nameHasOwner(m_client.get(), dbus::kQLabService)) << "another stand-in runs on this bus";
        ASSERT_TRUE(configHome().isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome().path()));
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", kNoSystemBus);
        // Nothing stored: the server takes "lo".
        Settings::shared().remove(QString::fromLatin1(SettingsKey::kStoredInterfaceName));
    }

    void TearDown() override {
        delete cueListWindow();
        m_window.reset();
        if (m_services) {
            m_services->server().stopServer();
            m_services.reset();
        }
        m_standin.reset();
        PrivateNetworkTest::TearDown();
    }

    // The stand-in with the show, then the application with its window, its server ready on "lo".
    void startApplication(const QByteArray& dialogAnswers) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QLAB5_STANDIN_DIALOG_ANSWERS", writeFile(m_dir.filePath("answers.json"), dialogAnswers));
        m_standin = std::make_unique<Program>(
            TAVRO_STANDIN_PROGRAM, QStringList{writeFile(m_dir.filePath("show.json"), roadsWorkspace())},
            env);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !m_standin->running() || nameHasOwner(m_client.get(), dbus::kQLabService); },
            kWaitMs));
        ASSERT_TRUE(m_standin->running()) << m_standin->errors().toStdString();

        m_consoleStart = AppConsole::shared().logText().size();
        m_services = std::make_unique<AppServices>(QDBusConnection::sessionBus());
        QString error;
        ASSERT_TRUE(m_services->serveScriptingCommands(&error)) << error.toStdString();
        m_window = std::make_unique<ContentView>(MainViewServices{
            m_services->manager(), m_services->progressModel(), m_services->qlab(), m_services->server(),
            m_services->console(), m_services->settings(), m_services->goContext()});
        m_window->show();
        ASSERT_TRUE(waitForConsole("✅ Server is ready on 127.0.0.1:54321")) << console().toStdString();
    }

    // What the console pane shows of this test's application.
    QString console() const { return AppConsole::shared().logText().mid(m_consoleStart); }
    bool waitForConsole(const QString& line) {
        return QTest::qWaitFor([&] { return console().split(QLatin1Char('\n')).contains(line); }, kWaitMs);
    }
    bool connect(Device& device) {
        const qsizetype ready = console().count(QStringLiteral("Connection ready: "));
        return device.waitForConnected() &&
               QTest::qWaitFor([&] { return console().count(QStringLiteral("Connection ready: ")) > ready; },
                               kWaitMs);
    }
    QString inQLab(const QString& source) {
        const ScriptOutcome outcome = m_qlab.run(source);
        EXPECT_EQ(outcome.status, ScriptOutcome::Status::Succeeded) << outcome.errorText.toStdString();
        return outcome.result.stringValue().value_or(QString());
    }

    BusConnection m_client;
    DBusScriptRunner m_qlab{m_client.get()};
    QTemporaryDir m_dir;
    std::unique_ptr<Program> m_standin;
    std::unique_ptr<AppServices> m_services;
    std::unique_ptr<ContentView> m_window;
    qsizetype m_consoleStart = 0;
};

TEST_F(WindowRoadsTest, TheCounterStartsTheSelectedSongAtTheBarTypedInQLabAndStopTavroStopsOnlyTheCount) {
    ASSERT_NO_FATAL_FAILURE(startApplication(R"([{"button": "OK", "text": "3"}])"));
    Device device;
    ASSERT_TRUE(connect(device));

    // The click asks QLab for the bar, offering the last bar triggered, and starts the song there.
    m_window->counterButton()->click();
    EXPECT_TRUE(m_standin->waitForLine(R"(dialog "Enter bar number." with default answer "1": OK with "3")"))
        << m_standin->output().toStdString();
    ASSERT_TRUE(device.waitForText("BAR: 3.")) << device.received().toStdString();
    EXPECT_TRUE(device.received().startsWith("QLAB_SELECTED: G1BPB: 4BAR: 3.1 "))
        << device.received().toStdString();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return m_window->counterButton()->counterText().startsWith("3."); }, kWaitMs));
    EXPECT_EQ(inQLab(isRunningScript("G1")), "true");

    // "Stop Tavro" stops the count at the bar triggered, on the window and on the device; QLab plays on.
    const qsizetype beforeStop = device.received().size();
    m_window->stopButton()->click();
    ASSERT_TRUE(device.waitFor([&](const QString& got) {
        return got.mid(beforeStop).contains("BAR: 3.1 0");
    })) << device.received().mid(beforeStop).toStdString();
    EXPECT_EQ(m_window->counterButton()->counterText(), "3.1");
    EXPECT_EQ(m_services->progressModel().barProgress(), 0.0);
    EXPECT_EQ(inQLab(isRunningScript("G1")), "true");
    // No count goes on behind the window.
    const qsizetype afterStop = device.received().size();
    QTest::qWait(300);
    EXPECT_FALSE(device.received().mid(afterStop).contains("BAR: "))
        << device.received().mid(afterStop).toStdString();
}

TEST_F(WindowRoadsTest, ABarOutOfRangeTypedInQLabIsRefusedInQLabOnTheConsoleAndOnTheDevice) {
    ASSERT_NO_FATAL_FAILURE(startApplication(R"([{"button": "OK", "text": "5000"}, {"button": "OK"}])"));
    Device device;
    ASSERT_TRUE(connect(device));

    m_window->counterButton()->click();
    ASSERT_TRUE(device.waitForText(kOutOfRange)) << device.received().toStdString();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return console().contains(QString::fromLatin1(kOutOfRange) + "\n"); }, kWaitMs))
        << console().toStdString();
    EXPECT_TRUE(m_standin->waitForLine(QStringLiteral(R"(dialog "%1": OK with "")").arg(kOutOfRange)))
        << m_standin->output().toStdString();
    EXPECT_FALSE(device.received().contains("QLAB_SELECTED: "));
    EXPECT_EQ(inQLab(isRunningScript("G1")), "false");
}

TEST_F(WindowRoadsTest, ChoosingAnotherInterfaceRestartsTheServerThereASecondLater) {
    ASSERT_NO_FATAL_FAILURE(startApplication("[]"));
    Device onLoopback;
    ASSERT_TRUE(connect(onLoopback));

    m_window->settingsButton()->click();
    SettingsView* sheet = m_window->settingsSheet();
    ASSERT_NE(sheet, nullptr);
    QComboBox* picker = sheet->options()->interfacePicker()->picker();
    const int row = picker->findData(QStringLiteral("en0"));
    ASSERT_GE(row, 0);
    picker->setCurrentIndex(row);
    emit picker->activated(row);

    // At once the server stops and lets every device go; a second later it listens on en0 alone.
    ASSERT_TRUE(onLoopback.waitForDisconnected());
    EXPECT_TRUE(console().contains("🛑 Server stopped\n")) << console().toStdString();
    ASSERT_TRUE(waitForConsole("✅ Server is ready on 10.20.0.1:54321")) << console().toStdString();
    EXPECT_EQ(m_services->settings().stringValue(QString::fromLatin1(SettingsKey::kStoredInterfaceName)),
              "en0");
    EXPECT_EQ(console().count("Bonjour service published on port 54321\n"), 2) << console().toStdString();

    Device onEn0(QHostAddress(QStringLiteral("10.20.0.1")));
    ASSERT_TRUE(connect(onEn0));
    onEn0.write("REQUEST CUES");
    EXPECT_TRUE(onEn0.waitForText(R"(GROUP_CUES: [{"id":"G1","name":"Song"},{"id":"G2","name":"Vamp"}])"))
        << onEn0.received().toStdString();
    Device onLoopbackAgain;
    EXPECT_FALSE(onLoopbackAgain.waitForConnected());
    sheet->closeButton()->click();
}

} // namespace
