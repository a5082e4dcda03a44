// The stand-in program as the application meets it: a process that owns QLab's name on the
// session bus and answers scripts, started with a workspace file.
#include "platform/DBusNames.h"
#include "platform/DBusScriptRunner.h"
#include "qlab5-standin/AnswerFileResponder.h"
#include "tests/platform/BusTestSupport.h"
#include "tests/standin/BridgeScriptFixtures.h"
#include "tests/support/OutputPipe.h"

#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <functional>
#include <gmock/gmock.h>

using namespace tavro;
using namespace tavro::test;

namespace {

// A minimal workspace: group G1 holding one memo, and script cue T1 whose source tells Tavro to
// run; G1 is selected.
const char* const kWorkspace = R"({ "workspaces": [ { "name": "Test", "selected": ["G1"], "cueLists": [
  { "name": "Main Cue List", "uniqueID": "L1", "cues": [
    { "uniqueID": "G1", "number": "1", "name": "Song", "type": "Group", "duration": 60.0, "cues": [
      { "uniqueID": "N1", "type": "Memo", "notes": "1, 120, 4, 4" } ] },
    { "uniqueID": "T1", "number": "Tavro", "name": "Tavro", "type": "Script",
      "scriptSource": "tell application \"Tavro\" to run Tavro" } ] } ] } ] })";

// The tests expect this script to answer "workspace and cue found" against both kWorkspace and the
// demo.
const QString kStatusScript = tavro::standin::fixtures::statusScript();

class StandInProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        TAVRO_REQUIRE_BUS(m_client);
        ASSERT_TRUE(m_dir.isValid());
        // The service name must be free before any program starts. Otherwise an answer could come
        // from another process, so a leftover owner fails the test instead.
        ASSERT_FALSE(nameHasOwner(m_client.get(), dbus::kQLabService)) << "another stand-in runs on this bus";
    }
    void TearDown() override {
        // Every process from start() is killed if still running, then deleted, so a failed test
        // leaves no program holding the name.
        for (QProcess* p : m_processes) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(kWaitMs);
            }
            delete p;
        }
    }

    // Writes into the per-test temporary directory. It returns the path even when opening fails,
    // leaving the failed expectation to report it.
    QString writeFile(const QString& name, const QByteArray& contents) {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
        return path;
    }

    // inChild, when given, runs in the child just before the program starts.
    QProcess* start(const QStringList& args, const QProcessEnvironment& more = {},
                    const std::function<void()>& inChild = {}) {
        auto* process = new QProcess;
        m_processes.append(process);
        auto env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the program run without a display.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // Entries in more win over the system environment, because insert replaces keys that
        // already exist.
        env.insert(more);
        process->setProcessEnvironment(env);
        // The modifier runs in the child between fork and exec. An empty function is never set.
        if (inChild)
            process->setChildProcessModifier(inChild);
        process->start(QStringLiteral(TAVRO_STANDIN_PROGRAM), args);
        EXPECT_TRUE(process->waitForStarted(kWaitMs));
        return process;
    }

    // Started with a good workspace: ready once QLab's name is owned.
    QProcess* startServing() {
        QProcess* process = start({writeFile("workspace.json", kWorkspace)});
        // The wait also ends when the process exits, so a program that fails to start is reported
        // with its stderr at once rather than after the full timeout.
        const bool serving = QTest::qWaitFor(
            [&] {
                return process->state() == QProcess::NotRunning ||
                       nameHasOwner(m_client.get(), dbus::kQLabService);
            },
            kWaitMs);
        EXPECT_TRUE(serving && process->state() == QProcess::Running)
            << process->readAllStandardError().toStdString();
        return process;
    }

    // A crash or kill gives -1, which never matches the 1 or 2 the tests expect.
    static int exitCodeOf(QProcess* process) {
        EXPECT_TRUE(process->waitForFinished(kWaitMs));
        return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    }

    BusConnection m_client;
    QTemporaryDir m_dir;
    QList<QProcess*> m_processes;
};

TEST_F(StandInProcessTest, AnswersTheStatusScriptOverTheBus) {
    QProcess* standin = startServing();
    ASSERT_EQ(standin->state(), QProcess::Running);
    const ScriptOutcome got = DBusScriptRunner(m_client.get()).run(kStatusScript);
    ASSERT_EQ(got.status, ScriptOutcome::Status::Succeeded) << got.errorText.toStdString();
    EXPECT_EQ(got.result.stringValue(), "workspace and cue found");
    QByteArray printed;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // Output may arrive in pieces, so each poll appends to printed and searches everything
            // read so far.
            return (printed += standin->readAllStandardOutput())
                .contains("answering scripts on the session bus");
        },
        kWaitMs));
}

TEST_F(StandInProcessTest, AScriptThatDoesNotCompileIsAFailedRunWithTheCompilersMessage) {
    ASSERT_EQ(startServing()->state(), QProcess::Running);
    const ScriptOutcome got =
        DBusScriptRunner(m_client.get()).run("tell application \"QLab\"\n\tset x to\nend tell");
    EXPECT_EQ(got.status, ScriptOutcome::Status::RunFailed);
    EXPECT_EQ(got.errorText, "line 2, column 10: Expected an expression but found end of line.");
}

TEST_F(StandInProcessTest, AnswersWhileADialogWaitsAndFailsTheDialogScriptWhenItGoes) {
    QProcess* standin = startServing();
    ASSERT_EQ(standin->state(), QProcess::Running);
    DBusScriptRunner runner(m_client.get());

    ScriptOutcome dialogOutcome;
    // The dialog script blocks its own thread. The status script on the main thread then shows
    // that the program still answers other calls while the dialog waits.
    QThread* dialogCaller = QThread::create([&] {
        dialogOutcome = runner.run(R"(tell application id "com.figure53.QLab.5" to tell front workspace
	display dialog "Waiting for the operator" with title "Tavro" giving up after 600
end tell)");
    });
    dialogCaller->start();

    const ScriptOutcome status = runner.run(kStatusScript);
    EXPECT_EQ(status.result.stringValue(), "workspace and cue found");
    EXPECT_FALSE(dialogCaller->isFinished());

    // Killing the program must end the blocked dialog call with a failure instead of leaving it
    // waiting.
    standin->kill();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogCaller->isFinished(); }, kWaitMs));
    delete dialogCaller;
    EXPECT_EQ(dialogOutcome.status, ScriptOutcome::Status::RunFailed);
    // Under load the dialog's call may still be on its way when the stand-in goes; either way the
    // caller is told that QLab is gone instead of waiting forever.
    EXPECT_THAT(dialogOutcome.errorText.toStdString(),
                ::testing::AnyOf("QLab got an error: Connection is invalid.", "QLab is not running."));
}

// Standard output is only a log: with nobody reading it any more, the dialog that the stand-in
// notes there is answered, and QLab stays for Tavro.
TEST_F(StandInProcessTest, WithNobodyReadingItsOutputItAnswersScriptsOn) {
    // The program's stdout goes into this pipe. The test's copy of the write end is then closed,
    // so only the child holds it.
    OutputPipe output;
    QProcessEnvironment answers;
    // The answers file gives a single reply, OK with text 14, for the dialog script below.
    answers.insert(standin::AnswerFileResponder::kEnvironmentVariable,
                   writeFile("answers.json", R"([{"button": "OK", "text": "14"}])"));
    QProcess* standin = start({writeFile("workspace.json", kWorkspace)}, answers, output.intoChild());
    output.closeWriteEnd();
    // The read end is closed only after the program's workspace line arrives. From then on, the
    // program's writes to stdout have no reader.
    ASSERT_TRUE(output.waitForLineStartingWith("QLab 5 stand-in: workspace \"Test\"", kWaitMs))
        << standin->readAllStandardError().toStdString();
    output.closeReadEnd();

    DBusScriptRunner runner(m_client.get());
    const ScriptOutcome typed =
        runner.run(R"(tell application id "com.figure53.QLab.5" to tell front workspace
	return text returned of (display dialog "Enter bar number." default answer "1")
end tell)");
    ASSERT_EQ(typed.status, ScriptOutcome::Status::Succeeded) << typed.errorText.toStdString();
    EXPECT_EQ(typed.result.stringValue(), "14");
    EXPECT_EQ(runner.run(kStatusScript).result.stringValue(), "workspace and cue found");
    EXPECT_EQ(standin->state(), QProcess::Running) << standin->readAllStandardError().toStdString();
}

// The demo's hot-key cue, started in QLab, sends `run` to the application, as in a theatre.
class FakeApplication final : public QDBusVirtualObject {
public:
    // Counts run calls; the test waits until it reaches 1.
    std::atomic<int> runs = 0;
    // Empty introspection: the fake only needs to answer calls.
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        // Any member other than run is left unhandled by returning false.
        if (message.member() != QLatin1String("run"))
            return false;
        ++runs;
        connection.send(message.createReply(QStringLiteral("Tavro!")));
        return true;
    }
};

TEST_F(StandInProcessTest, TheDemosTavroCueReachesTheApplication) {
    BusConnection appBus;
    TAVRO_REQUIRE_BUS(appBus);
    FakeApplication app;
    ASSERT_TRUE(appBus.get().registerVirtualObject(dbus::kTavroPath, &app));
    ASSERT_TRUE(appBus.get().registerService(dbus::kTavroService));

    // Starts on the demo workspace itself, not on kWorkspace.
    QProcess* standin = start({QStringLiteral(TAVRO_DEMO_DIR "/demo-workspace.json")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return nameHasOwner(m_client.get(), dbus::kQLabService); }, kWaitMs))
        << standin->readAllStandardError().toStdString();

    // Starting the cue numbered Tavro runs its script, which sends run to the fake. So the count
    // is awaited rather than checked as soon as this script returns.
    const ScriptOutcome started = DBusScriptRunner(m_client.get()).run(R"(tell application "QLab"
	tell front workspace
		repeat with c in cues
			if q number of c is "Tavro" then
				start c
				return "started"
			end if
		end repeat
	end tell
end tell)");
    ASSERT_EQ(started.status, ScriptOutcome::Status::Succeeded) << started.errorText.toStdString();
    EXPECT_EQ(started.result.stringValue(), "started");
    EXPECT_TRUE(QTest::qWaitFor([&] { return app.runs == 1; }, kWaitMs));
}

TEST_F(StandInProcessTest, ASecondStandInLeavesWithAClearError) {
    ASSERT_EQ(startServing()->state(), QProcess::Running);
    QProcess* second = start({writeFile("second.json", kWorkspace)});
    EXPECT_EQ(exitCodeOf(second), 1);
    EXPECT_TRUE(second->readAllStandardError().contains("com.figure53.QLab5 is already taken"));
}

// One bad start: the file to write, if any, and text that must appear in the error.
struct BadStartCase {
    const char* name;
    const char* fileName; // written with contents unless null
    const char* contents;
    const char* errorNames; // a part of the error text
};

void PrintTo(const BadStartCase& c, std::ostream* os) {
    *os << c.name;
}

class StandInProcessBadStartTest : public StandInProcessTest,
                                   public ::testing::WithParamInterface<BadStartCase> {};

TEST_P(StandInProcessBadStartTest, LeavesWithAnErrorNamingTheFileAndClaimsNothing) {
    const BadStartCase& c = GetParam();
    // Null contents leave the file unwritten, so the program is given a path that does not exist.
    const QString path = c.contents ? writeFile(c.fileName, c.contents) : m_dir.filePath(c.fileName);
    QProcess* standin = start({path});
    EXPECT_EQ(exitCodeOf(standin), 1);
    const QString error = QString::fromUtf8(standin->readAllStandardError());
    // Qt may warn on standard error before the program speaks; the program's own line must be there.
    EXPECT_TRUE(error.contains(
        QRegularExpression("(^|\\n)" + QRegularExpression::escape("qlab5-standin: " + path + ": "))))
        << error.toStdString();
    EXPECT_TRUE(error.contains(c.errorNames)) << error.toStdString();
    // A failed start must not have claimed the service name.
    EXPECT_FALSE(nameHasOwner(m_client.get(), dbus::kQLabService));
}

// In CueWithoutType the JSON parses but its cue lacks a type, so the error must mention type.
const BadStartCase kBadStarts[] = {
    {"MissingFile", "missing.json", nullptr, "missing.json"},
    {"NotJson", "broken.json", "{ \"workspaces\": [", "broken.json"},
    {"CueWithoutType", "untyped.json",
     R"({ "workspaces": [ { "name": "W", "cueLists": [ { "name": "L", "uniqueID": "L1", "cues": [ { "uniqueID": "C1" } ] } ] } ] })",
     "type"},
};

// Each instance is named after its case, so results read as Files/…/MissingFile and so on.
INSTANTIATE_TEST_SUITE_P(Files, StandInProcessBadStartTest, ::testing::ValuesIn(kBadStarts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StandInProcessTest, WithoutAWorkspaceItShowsItsUsage) {
    QProcess* standin = start({});
    // No argument gives exit code 2, unlike the 1 for a bad file.
    EXPECT_EQ(exitCodeOf(standin), 2);
    EXPECT_TRUE(standin->readAllStandardError().contains("usage: qlab5-standin WORKSPACE.json"));
}

} // namespace
