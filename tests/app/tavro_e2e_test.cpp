// The `tavro` program with the QLab 5 stand-in program and a remote device on the server's port, as
// in a theatre: QLab's Tavro cue sends `run`, the bar is typed in QLab, the device follows the count;
// or the device itself chooses the song and its bar.
#include "platform/DBusNames.h"
#include "platform/DBusScriptRunner.h"
#include "platform/DBusTavroLink.h"
#include "remote/DeviceMessages.h"
#include "tests/platform/BusTestSupport.h"

#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

using namespace tavro;
using namespace tavro::test;

namespace {

constexpr quint16 kServerPort = 54321;

// The music cue plays 6 s from bar 14 (26 s into 1000 bars of 2 s each); the Tavro cue sends `run`.
const char* const kWorkspace = R"({ "workspaces": [ { "name": "Show", "selected": ["G1"], "cueLists": [
  { "name": "Main Cue List", "uniqueID": "L1", "cues": [
    { "uniqueID": "G1", "number": "1", "name": "Song", "type": "Group", "duration": 32.0, "cues": [
      { "uniqueID": "N1", "type": "Memo", "notes": "1, 120, 4, 4" } ] },
    { "uniqueID": "T1", "number": "Tavro", "name": "Tavro", "type": "Script",
      "scriptSource": "tell application \"Tavro\" to run Tavro" } ] } ] } ] })";

const char* const kStartTavroCue = R"(tell application "QLab"
	tell front workspace
		repeat with c in cues
			if q number of c is "Tavro" then
				start c
				return "started"
			end if
		end repeat
	end tell
end tell)";

const char* const kElapsedOfTheSong = R"(tell application id "com.figure53.QLab.5" to tell front workspace
	return action elapsed of (first cue whose uniqueID is "G1")
end tell)";

// A program of the system, its standard output and error collected as they come.
class Program {
public:
    Program(const QString& path, const QStringList& args, const QProcessEnvironment& env) {
        m_process.setProcessEnvironment(env);
        m_process.start(path, args);
        EXPECT_TRUE(m_process.waitForStarted(kWaitMs)) << path.toStdString();
    }
    ~Program() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(kWaitMs);
        }
    }

    QString output() {
        m_output += m_process.readAllStandardOutput();
        return QString::fromUtf8(m_output);
    }
    QString errors() {
        m_errors += m_process.readAllStandardError();
        return QString::fromUtf8(m_errors);
    }
    // Waits for the line (or the end of the program); true when it was printed.
    bool waitForLine(const QString& line) {
        return QTest::qWaitFor([&] { return hasLine(line) || m_process.state() == QProcess::NotRunning; },
                               kWaitMs) &&
               hasLine(line);
    }
    bool hasLine(const QString& line) { return output().split(QLatin1Char('\n')).contains(line); }

    void signal(int number) { ::kill(static_cast<pid_t>(m_process.processId()), number); }
    // The exit code of a normal exit, -1 for a crash or a program that does not end.
    int exitCode() {
        if (!m_process.waitForFinished(kWaitMs) || m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        return m_process.exitCode();
    }
    bool running() const { return m_process.state() == QProcess::Running; }

private:
    QProcess m_process;
    QByteArray m_output;
    QByteArray m_errors;
};

// A remote device on the server's port, collecting every byte the server sends.
class Device {
public:
    Device() {
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { m_received += m_socket.readAll(); });
        m_socket.connectToHost(QHostAddress::LocalHost, kServerPort);
    }
    bool waitForConnected() { return m_socket.waitForConnected(kWaitMs); }
    void write(const QByteArray& message) {
        m_socket.write(message);
        m_socket.flush();
    }
    QString received() const { return QString::fromUtf8(m_received); }
    bool waitFor(const std::function<bool(const QString&)>& condition) {
        return QTest::qWaitFor([&] { return condition(received()); }, kWaitMs);
    }

private:
    QTcpSocket m_socket;
    QByteArray m_received;
};

class TavroProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        TAVRO_REQUIRE_BUS(m_client);
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_FALSE(nameHasOwner(m_client.get(), dbus::kTavroService)) << "another Tavro runs on this bus";
        ASSERT_FALSE(nameHasOwner(m_client.get(), dbus::kQLabService)) << "another stand-in runs on this bus";
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert("QT_QPA_PLATFORM", "offscreen");
        m_env.insert("AVAHI_COMPAT_NOWARN", "1");
        // The operator's settings of this test alone: nothing stored, so the server takes "lo".
        m_env.insert("XDG_CONFIG_HOME", m_dir.filePath("config"));
    }

    QString writeFile(const QString& name, const QByteArray& contents) {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
        return path;
    }

    // Ready once it says so and its server listens on the loopback interface.
    std::unique_ptr<Program> startTavro() {
        auto tavro = std::make_unique<Program>(TAVRO_PROGRAM, QStringList(), m_env);
        EXPECT_TRUE(tavro->waitForLine(
            "Tavro is ready: serving run, chase and devamp on the session bus as app.tavro.Tavro"))
            << tavro->output().toStdString() << tavro->errors().toStdString();
        EXPECT_TRUE(tavro->waitForLine("✅ Server is ready on 127.0.0.1:54321"))
            << tavro->output().toStdString();
        return tavro;
    }

    // Ready once it owns QLab's name; its dialogs are answered from the file.
    std::unique_ptr<Program> startStandIn(const QByteArray& dialogAnswers) {
        QProcessEnvironment env = m_env;
        env.insert("QLAB5_STANDIN_DIALOG_ANSWERS", writeFile("answers.json", dialogAnswers));
        auto standin = std::make_unique<Program>(TAVRO_STANDIN_PROGRAM,
                                                 QStringList{writeFile("show.json", kWorkspace)}, env);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !standin->running() || nameHasOwner(m_client.get(), dbus::kQLabService); },
            kWaitMs));
        EXPECT_TRUE(standin->running()) << standin->errors().toStdString();
        return standin;
    }

    BusConnection m_client;
    QTemporaryDir m_dir;
    QProcessEnvironment m_env;
};

TEST_F(TavroProgramTest, QLabsTavroCueStartsTheSongAtTheBarTypedInQLabAndTheDeviceFollowsItToItsEnd) {
    auto standin = startStandIn(R"([{"button": "OK", "text": "14"}])");
    auto tavro = startTavro();
    Device device;
    ASSERT_TRUE(device.waitForConnected());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return tavro->output().contains("📥 New client connection from: "); }, kWaitMs));

    DBusScriptRunner qlab(m_client.get());
    ASSERT_EQ(qlab.run(kStartTavroCue).result.stringValue(), "started");

    // The GO asked for the bar in QLab, offering the last bar triggered, and started the song there.
    ASSERT_TRUE(device.waitFor([](const QString& got) { return got.contains("BPB: 4"); }))
        << device.received().toStdString() << tavro->output().toStdString();
    EXPECT_TRUE(standin->hasLine(R"(dialog "Enter bar number." with default answer "1": OK with "14")"))
        << standin->output().toStdString();
    const ScriptOutcome elapsed = qlab.run(kElapsedOfTheSong);
    ASSERT_EQ(elapsed.status, ScriptOutcome::Status::Succeeded) << elapsed.errorText.toStdString();
    EXPECT_GE(elapsed.result.doubleValue(), 26.0); // bar 14 begins 26 s into the song
    EXPECT_LT(elapsed.result.doubleValue(), 32.0);

    // The device hears the selection, the metre and the count, bar 14 then on; when QLab's song ends
    // the count stops and shows the bar that was triggered.
    ASSERT_TRUE(device.waitFor([](const QString& got) { return got.contains("BAR: 15."); }))
        << device.received().toStdString();
    ASSERT_TRUE(device.waitFor([](const QString& got) { return got.endsWith("BAR: 14.1 0"); }))
        << device.received().toStdString();
    const QString got = device.received();
    EXPECT_TRUE(got.startsWith("QLAB_SELECTED: G1BPB: 4BAR: 14.1 0.")) << got.toStdString();
    EXPECT_LT(got.indexOf("BAR: 14."), got.indexOf("BAR: 15."));
    EXPECT_TRUE(tavro->hasLine("request to start updating"));
}

TEST_F(TavroProgramTest, ADeviceGreetsSelectsTheSongAndStartsItAtItsBar) {
    auto standin = startStandIn("[]");
    auto tavro = startTavro();
    Device device;
    ASSERT_TRUE(device.waitForConnected());
    ASSERT_TRUE(QTest::qWaitFor([&] { return tavro->output().contains("Connection ready: "); }, kWaitMs));

    // One command at a time, each once the one before has shown its effect.
    device.write(kHandshakeRequest);
    ASSERT_TRUE(device.waitFor([](const QString& got) { return got == QLatin1String(kHandshakeAnswer); }))
        << device.received().toStdString();
    device.write("REMOTE_SELECTED: G1");
    ASSERT_TRUE(device.waitFor([](const QString& got) { return got.contains("REMOTE_SELECTED: G1"); }))
        << device.received().toStdString();
    device.write("BAR_REQUEST: 3");
    ASSERT_TRUE(device.waitFor([](const QString& got) { return got.contains("QLAB_SELECTED: G1BPB: 4"); }))
        << device.received().toStdString() << tavro->output().toStdString();
    EXPECT_TRUE(tavro->waitForLine("Received Bar: 3")) << tavro->output().toStdString();

    DBusScriptRunner qlab(m_client.get());
    const ScriptOutcome elapsed = qlab.run(kElapsedOfTheSong);
    ASSERT_EQ(elapsed.status, ScriptOutcome::Status::Succeeded) << elapsed.errorText.toStdString();
    EXPECT_GE(elapsed.result.doubleValue(), 4.0); // bar 3 begins 4 s into the song
    EXPECT_LT(elapsed.result.doubleValue(), 32.0);
    ASSERT_TRUE(device.waitFor([](const QString& got) { return got.contains("BAR: 3.1 "); }))
        << device.received().toStdString();
}

TEST_F(TavroProgramTest, WithoutQLabARunIsRefusedInsideTheGoAndStillAnswersTavro) {
    auto tavro = startTavro();
    BusConnection standinSide;
    DBusTavroLink link(standinSide.get());
    const ScriptOutcome got = link.send("run", {});
    ASSERT_EQ(got.status, ScriptOutcome::Status::Succeeded) << got.errorText.toStdString();
    EXPECT_EQ(got.result.stringValue(), "Tavro!");
    EXPECT_TRUE(tavro->waitForLine("no valid message from qlab")) << tavro->output().toStdString();
}

TEST_F(TavroProgramTest, ASecondTavroLeavesWithAClearError) {
    auto first = startTavro();
    Program second(TAVRO_PROGRAM, {}, m_env);
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_TRUE(second.errors().contains(
        "tavro: the bus name app.tavro.Tavro is already taken (is Tavro already running?)"))
        << second.errors().toStdString();
    EXPECT_FALSE(second.output().contains("Tavro is ready"));
    EXPECT_TRUE(first->running());
}

class TavroProgramSignalTest : public TavroProgramTest, public ::testing::WithParamInterface<int> {};

TEST_P(TavroProgramSignalTest, EndsCleanlyReleasingItsName) {
    auto tavro = startTavro();
    tavro->signal(GetParam());
    EXPECT_EQ(tavro->exitCode(), 0) << tavro->errors().toStdString();
    EXPECT_FALSE(nameHasOwner(m_client.get(), dbus::kTavroService));
}

INSTANTIATE_TEST_SUITE_P(Signals, TavroProgramSignalTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) {
                             return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGINT");
                         });

} // namespace
