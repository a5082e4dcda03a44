// A QLab that hangs, on the bus: a question that waits for no operator fails once QLab has not
// answered within its time, as any failed script does, and so the count stops at the next running
// check after that time instead of going on for as long as QLab hangs.
#include "base/AppConsole.h"
#include "base/Clock.h"
#include "base/Printer.h"
#include "base/Settings.h"
#include "engine/BarCounterManager.h"
#include "engine/BeatProgressModel.h"
#include "engine/PlaybackList.h"
#include "qlab/QLabIntegration.h"
#include "qlab/ScriptTemplate.h"
#include "tests/platform/ScriptBusFixture.h"
#include "tests/qlab/BridgeFakes.h"

#include <QScopeGuard>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace tavro;
using namespace tavro::test;

namespace {

// Short, so that the tests need not wait long; QLab never answers within it here, however slow the
// machine, because it does not answer at all until the test ends.
constexpr std::chrono::milliseconds kAnswerWithin{200};
const QString kTimedOut = QStringLiteral("QLab got an error: AppleEvent timed out.");

class HangingQLabTest : public ScriptBusFixture {
protected:
    // QLab answers nothing until the test ends; only its status, when the test lets it, so that a
    // request gets as far as its own script.
    void SetUp() override {
        ScriptBusFixture::SetUp();
        answerWith([this, status = *scriptFromTemplate(QStringLiteral("status"))](const QString& source) {
            std::unique_lock lock(m_mutex);
            if (m_answersStatus && source == status)
                return ScriptOutcome::succeeded(
                    ScriptDescriptor::text(QStringLiteral("workspace and cue found")));
            m_changed.wait(lock, [this] { return m_goesOn; });
            return ScriptOutcome::succeeded(ScriptDescriptor::text(QStringLiteral("true")));
        });
    }
    void TearDown() override {
        goOn();
        ScriptBusFixture::TearDown();
    }

    void answerStatus() {
        std::lock_guard lock(m_mutex);
        m_answersStatus = true;
    }
    void goOn() {
        std::lock_guard lock(m_mutex);
        m_goesOn = true;
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_answersStatus = false;
    bool m_goesOn = false;

    QTemporaryDir m_dir;
    Settings m_settings{m_dir.filePath(QStringLiteral("settings.ini"))};
    AppConsole m_console;
    RecordingBroadcaster m_devices;
    FakeRunningApplications m_running;
    PrintCapture m_printed;
    QLabIntegration m_bridge{m_runner, m_running, m_console, m_devices, m_settings, kAnswerWithin};
};

struct Question {
    const char* label;
    bool statusAnswered; // QLab answers the status check that comes first
    // Asks, and tells what the request gave.
    QString (*ask)(QLabIntegration& bridge);
    QString gives;
    QStringList printed;
};
void PrintTo(const Question& q, std::ostream* os) {
    *os << q.label;
}

class HangingQLabQuestionTest : public HangingQLabTest, public ::testing::WithParamInterface<Question> {};

TEST_P(HangingQLabQuestionTest, FailsOnceItsTimeHasRunOut) {
    if (GetParam().statusAnswered)
        answerStatus();
    const auto gave = callOffMainThread([this] { return GetParam().ask(m_bridge); });
    ASSERT_TRUE(gave.has_value()) << "still waiting for QLab";
    EXPECT_EQ(*gave, GetParam().gives);
    EXPECT_EQ(m_printed.lines(), GetParam().printed);
    EXPECT_TRUE(m_devices.texts().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Questions, HangingQLabQuestionTest,
    ::testing::Values(
        Question{"cueRunning",
                 false,
                 [](QLabIntegration& q) { return QString(q.isCueRunning("G1") ? "running" : "not running"); },
                 "not running",
                 {}},
        Question{"status",
                 false,
                 [](QLabIntegration& q) { return q.checkQLabStatus().rawValue(); },
                 "QLab is running (no workspace open)",
                 {}},
        Question{"cueList",
                 true,
                 [](QLabIntegration& q) {
                     q.getValidGroupCues("Network");
                     return QString::number(q.validGroupCues().size());
                 },
                 "0",
                 {"AppleScript error from get list of valid group cues: " + kTimedOut}},
        Question{"slices",
                 true,
                 [](QLabIntegration& q) { return QString::number(q.getSliceInfo("G1").size()); },
                 "0",
                 {"G1", "AppleScript error from getSliceInfo: " + kTimedOut}},
        Question{"lastSlicePlayCount",
                 true,
                 [](QLabIntegration& q) { return QString::number(q.getLastSlicePlayCount("G1")); },
                 "1",
                 {"AppleScript error from getSliceInfo: " + kTimedOut}},
        Question{"loadAndStart",
                 true,
                 [](QLabIntegration& q) {
                     q.sendLoadTimeAndStart("G1", 2.0);
                     return QString();
                 },
                 "",
                 {"AppleScript error from Send Load Time and Start Qlab: " + kTimedOut}},
        Question{"panic",
                 true,
                 [](QLabIntegration& q) {
                     q.panicValidGroupCues();
                     return QString();
                 },
                 "",
                 {}},
        Question{"devampCue",
                 true,
                 [](QLabIntegration& q) {
                     q.makeDevampCue();
                     return QString();
                 },
                 "",
                 {"AppleScript error from Make Tavro Cue: " + kTimedOut}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(HangingQLabTest, TheCountStopsAtTheNextRunningCheckOnceQLabHasNotAnsweredInTime) {
    EngineState state;
    state.scoreBarTimes = BarMap(10, BarTime{1, 0.0, 4});
    state.firstBar = 1;
    state.requestedBar = 1;
    state.currentBarIndex = 0;
    state.playbackBarTimes = {{1, 0.0, 4}, {2, 2.0, 4}, {3, 4.0, 4}};
    ManualClock clock; // the count stays in its first bar: only the running check can stop it
    state.countStartTime = clock.nowUnixSeconds();
    BeatProgressModel progress;
    BarCounterManager manager(state, progress, m_devices, m_settings, clock,
                              [this](const QString& cueID) { return m_bridge.isCueRunning(cueID); });
    // Before the manager goes, which waits for its check: a check still waiting must end.
    const auto goOnAtTheEnd = qScopeGuard([this] { goOn(); });

    manager.startTimer(QStringLiteral("G1"));
    ASSERT_TRUE(waitUntil([&] { return !manager.isCounting(); }, kWaitMs))
        << "the count goes on while QLab does not answer";
    EXPECT_EQ(m_devices.texts().last(), QStringLiteral("BAR: 1.1 0"));
    ASSERT_FALSE(m_fake.sources().isEmpty());
    EXPECT_TRUE(m_fake.sources().first().contains(QStringLiteral("running of myCue")));
}

} // namespace
