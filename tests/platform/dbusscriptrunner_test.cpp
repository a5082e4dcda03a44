#include "tests/platform/ScriptBusFixture.h"

#include "platform/DBusNames.h"
#include "platform/DBusRunningApplications.h"

#include <QProcess>
#include <QThread>
#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>

using namespace tavro;
using namespace tavro::test;

namespace {

struct OutcomeCase {
    const char* name;
    ScriptOutcome outcome;
};
void PrintTo(const OutcomeCase& c, std::ostream* os) {
    *os << c.name;
}

class DBusScriptRunnerOutcomeTest : public ScriptBusFixture,
                                    public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(DBusScriptRunnerOutcomeTest, GivesTheStandInsOutcome) {
    const ScriptOutcome& sent = GetParam().outcome;
    answerWith(sent);
    const ScriptOutcome got = m_runner.run(QStringLiteral("anything"));
    EXPECT_EQ(got.status, sent.status);
    EXPECT_EQ(got.errorText, sent.errorText);
    // Each outcome sent by the fake must come back with the same status, error text and result.
    EXPECT_TRUE(got.result == sent.result);
}

// The cases include an empty error text and an empty descriptor, so empty values must also survive
// the bus.
const OutcomeCase kOutcomes[] = {
    {"CannotCompile",
     ScriptOutcome::cannotCompile("Expected end of line but found identifier. (line 2, column 5)")},
    {"RunFailed", ScriptOutcome::runFailed("User canceled.")},
    {"RunFailedWithoutText", ScriptOutcome::runFailed("")},
    {"Succeeded", ScriptOutcome::succeeded(ScriptDescriptor::text("workspace and cue found"))},
    {"SucceededWithoutResult", ScriptOutcome::succeeded(ScriptDescriptor())},
};

INSTANTIATE_TEST_SUITE_P(Outcomes, DBusScriptRunnerOutcomeTest, ::testing::ValuesIn(kOutcomes),
                         [](const auto& info) { return std::string(info.param.name); });

using DBusScriptRunnerTest = ScriptBusFixture;

TEST_F(DBusScriptRunnerTest, TheWholeSourceArrivesAsWritten) {
    // Holds quotes, backslashes, a tab, a CRLF and non-ASCII letters, so any escaping or
    // line-ending change along the way would show.
    const QString source =
        QStringLiteral("tell application id \"com.figure53.QLab.5\" to tell front workspace\n"
                       "\tdisplay dialog \"a \\\"quoted\\\" \\\\ text – ünïcödé\" with title \"Tavro\"\r\n"
                       "end tell\n");
    m_runner.run(source);
    EXPECT_EQ(m_fake.sources(), QStringList{source});
}

TEST_F(DBusScriptRunnerTest, AScriptThatWaitsDoesNotHoldUpAnother) {
    answerWith(ScriptOutcome::succeeded(ScriptDescriptor::boolean(true)));
    // heldDone is written on the caller thread and read here, hence atomic.
    std::atomic<bool> heldDone = false;
    ScriptOutcome heldOutcome;
    QThread* caller = QThread::create([&] {
        heldOutcome = m_runner.run(QStringLiteral("hold: a dialog waiting for the operator"));
        heldDone = true;
    });
    caller->start();
    // Waits until the fake is really blocking the first script, so the next calls surely overlap
    // it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_fake.held() == 1; }, kWaitMs));

    // The running check answers while the dialog script waits, from this thread and from others.
    EXPECT_EQ(m_runner.run(QStringLiteral("running check")).status, ScriptOutcome::Status::Succeeded);
    const auto fromWorker = callOffMainThread([&] { return m_runner.run(QStringLiteral("another check")); });
    ASSERT_TRUE(fromWorker.has_value());
    EXPECT_EQ(fromWorker->status, ScriptOutcome::Status::Succeeded);
    // The held call must still be waiting after the two other calls have been answered.
    EXPECT_FALSE(heldDone);

    m_fake.release();
    ASSERT_TRUE(caller->wait(kWaitMs));
    delete caller;
    EXPECT_TRUE(heldDone);
    EXPECT_EQ(heldOutcome.status, ScriptOutcome::Status::Succeeded);
}

// 8 threads × 25 calls = 200 calls. Each source is unique and is echoed back, so an answer handed
// to the wrong caller counts as wrong.
TEST_F(DBusScriptRunnerTest, ManyThreadsAtOnceEachGetTheirOwnAnswer) {
    answerWith(
        [](const QString& source) { return ScriptOutcome::succeeded(ScriptDescriptor::text(source)); });
    constexpr int kThreads = 8;
    constexpr int kCallsEach = 25;
    std::atomic<int> wrong = 0;
    QList<QThread*> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.append(QThread::create([&, t] {
            for (int i = 0; i < kCallsEach; ++i) {
                const QString source = QStringLiteral("script %1.%2").arg(t).arg(i);
                const ScriptOutcome got = m_runner.run(source);
                if (got.status != ScriptOutcome::Status::Succeeded || got.result.stringValue() != source)
                    ++wrong;
            }
        }));
        threads.last()->start();
    }
    for (QThread* thread : threads) {
        EXPECT_TRUE(thread->wait(kWaitMs));
        delete thread;
    }
    EXPECT_EQ(wrong, 0);
    // All 200 calls must reach the fake, none lost or merged.
    EXPECT_EQ(m_fake.sources().size(), kThreads * kCallsEach);
}

// With the service stopped, the runner fails before anything reaches the fake.
TEST_F(DBusScriptRunnerTest, WithTheStandInStoppedARunFailsAsWhenQLabIsNotRunning) {
    m_service->stop();
    const ScriptOutcome got = m_runner.run(QStringLiteral("count of workspaces"));
    EXPECT_EQ(got.status, ScriptOutcome::Status::RunFailed);
    EXPECT_EQ(got.errorText, "QLab is not running.");
    EXPECT_TRUE(m_fake.sources().isEmpty());
}

// The fake stand-in as a process of its own, which the test can kill or stop mid-script.
class DBusScriptRunnerStandInProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        TAVRO_REQUIRE_BUS(m_client);
        m_standin.start(QStringLiteral(TAVRO_FAKE_STANDIN), {});
        ASSERT_TRUE(m_standin.waitForStarted(kWaitMs));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return nameHasOwner(m_client.get(), dbus::kQLabService); }, kWaitMs));
    }
    void TearDown() override {
        signalStandIn(SIGCONT);
        m_standin.kill();
        m_standin.waitForFinished(kWaitMs);
    }
    // Returns -1 without signalling once the process has ended, so an old process id is never
    // used; otherwise returns kill's result, 0 on success.
    int signalStandIn(int number) {
        if (m_standin.state() == QProcess::NotRunning)
            return -1;
        return ::kill(static_cast<pid_t>(m_standin.processId()), number);
    }

    BusConnection m_client;
    QProcess m_standin;
};

TEST_F(DBusScriptRunnerStandInProcessTest, AStandInThatGoesAwayDuringAScriptFailsTheRun) {
    DBusScriptRunner runner(m_client.get());
    ScriptOutcome heldOutcome;
    QThread* caller = QThread::create([&] { heldOutcome = runner.run(QStringLiteral("hold")); });
    caller->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_standin.readAllStandardOutput().contains("held"); }, kWaitMs));

    m_standin.kill();
    ASSERT_TRUE(m_standin.waitForFinished(kWaitMs));
    // The run returns once the bus fails the pending call of the vanished peer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return caller->isFinished(); }, kWaitMs));
    delete caller;
    EXPECT_EQ(heldOutcome.status, ScriptOutcome::Status::RunFailed);
    EXPECT_EQ(heldOutcome.errorText, "QLab got an error: Connection is invalid.");

    // After the process dies its name is gone, so later runs and the running check see nothing.
    EXPECT_EQ(runner.run(QStringLiteral("again")).errorText, "QLab is not running.");
    EXPECT_FALSE(DBusRunningApplications(m_client.get()).isRunning(kQLabBundleIdentifier));
}

// A QLab that hangs (here a stand-in process that is stopped) answers nothing: a question that waits
// for no operator fails once its time has run out, and once QLab goes on it answers again.
TEST_F(DBusScriptRunnerStandInProcessTest, AQuestionToAStoppedStandInFailsOnceItsTimeHasRunOut) {
    // Shared with the call that may still wait when the test gives up on it.
    const auto runner = std::make_shared<DBusScriptRunner>(m_client.get());
    const std::chrono::milliseconds plentyOfTime(kWaitMs);
    EXPECT_EQ(runner->runWithin(QStringLiteral("before"), plentyOfTime).result.stringValue(), "before");

    // SIGSTOP leaves the process and its bus name in place, but it answers nothing until SIGCONT.
    ASSERT_EQ(signalStandIn(SIGSTOP), 0);
    // A limit of 200 ms against callOffMainThread's kWaitMs: stopped has a value only if runWithin
    // gave up on its own.
    const auto stopped = callOffMainThread([runner] {
        return runner->runWithin(QStringLiteral("while stopped"), std::chrono::milliseconds(200));
    });
    // Resumed before the checks, so the "after" call can be answered even if an assertion fails
    // first.
    signalStandIn(SIGCONT);
    ASSERT_TRUE(stopped.has_value()) << "still waiting for the stopped stand-in";
    EXPECT_EQ(stopped->status, ScriptOutcome::Status::RunFailed);
    EXPECT_EQ(stopped->errorText, "QLab got an error: AppleEvent timed out.");

    EXPECT_EQ(runner->runWithin(QStringLiteral("after"), plentyOfTime).result.stringValue(), "after");
}

TEST(DBusScriptRunnerWithoutBusTest, FailsAsWhenQLabIsNotRunning) {
    // A bus address at a path that does not exist, so the runner gets a connection that never
    // connected; the named connection is removed at the end.
    const QDBusConnection nowhere =
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/tavro-test-bus"), "nowhere");
    ASSERT_FALSE(nowhere.isConnected());
    const ScriptOutcome got = DBusScriptRunner(nowhere).run(QStringLiteral("count of workspaces"));
    EXPECT_EQ(got.status, ScriptOutcome::Status::RunFailed);
    EXPECT_EQ(got.errorText, "QLab is not running.");
    QDBusConnection::disconnectFromBus("nowhere");
}

} // namespace
