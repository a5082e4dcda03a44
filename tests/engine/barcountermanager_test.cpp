// The bar and beat count stepped tick by tick on a manual clock: bar changes, devamps, the end of the
// list, the stop, the running check and the real timer.
#include "engine/BarCounterManager.h"

#include "base/Broadcaster.h"
#include "base/Clock.h"
#include "base/Printer.h"
#include "base/Settings.h"
#include "engine/BeatProgressModel.h"
#include "engine/PlaybackList.h"
#include "tests/support/NoDescriptorLeft.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

// Lets gtest show QString values in failure messages as quoted text.
inline void PrintTo(const QString& value, std::ostream* os) {
    *os << '"' << value.toStdString() << '"';
}

using namespace tavro;

namespace {

// The ends of the int64 range, used as bar numbers and first bars to test the count at its limits.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
// A start time at which every eighth of a second is exact, so that fractions compare as texts.
constexpr double kStart = 1'700'000'000.0;

// Keeps every text sent, together with the thread it was sent on. Tests can then check what went
// out, in what order, and that all of it went out on the main thread.
class RecordingBroadcaster : public Broadcaster {
public:
    void broadcast(const QString& text) override {
        texts << text;
        threads.push_back(QThread::currentThread());
    }
    // Returns the texts sent so far and forgets them, so that each check sees only the sends made
    // since the last take.
    QStringList take() {
        QStringList taken = texts;
        texts.clear();
        return taken;
    }
    QStringList texts;
    std::vector<QThread*> threads;
};

// The running check the manager is given: answers as the test says, and can be held inside QLab.
class FakeRunningCheck {
public:
    // Records the cue asked about and wakes waitForCall, then blocks while held. A test can
    // thereby keep a check inside QLab while it stops, restarts or destroys the manager. The check
    // then returns the last answer set.
    bool operator()(const QString& cueID) {
        std::unique_lock lock(m_mutex);
        m_cueIDs << cueID;
        ++m_calls;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return !m_held; });
        return m_running;
    }
    void answer(bool running) {
        std::lock_guard lock(m_mutex);
        m_running = running;
    }
    void hold() {
        std::lock_guard lock(m_mutex);
        m_held = true;
    }
    void release() {
        std::lock_guard lock(m_mutex);
        m_held = false;
        m_changed.notify_all();
    }
    // Has no timeout: it returns only once the manager has asked n times in all.
    void waitForCall(int n) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_calls >= n; });
    }
    int calls() const {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    QStringList cueIDs() const {
        std::lock_guard lock(m_mutex);
        return m_cueIDs;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    // Stays true until answer(false), so tests that set no answer keep the count going.
    bool m_running = true;
    bool m_held = false;
    int m_calls = 0;
    QStringList m_cueIDs;
};

// Polls the condition while running the event loop in slices of up to 10 ms, so tasks posted to
// the main thread run meanwhile. Returns false once the deadline, 10 s by default, has passed.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Runs every task queued on the main thread so far (queued tasks run in order).
void runQueuedTasks() {
    // Posts a task behind all those already queued: once it has run, every earlier one has too.
    // ASSERT_TRUE in this void helper ends only the helper, and the failure is still recorded for
    // the test.
    bool reached = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { reached = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(waitUntil([&] { return reached; }));
}

// Builds a list whose entries start that many seconds apart from 0. For example, barsEvery(2.0,
// {{1, 4}, {2, 4}}) puts bar 1 at 0 s and bar 2 at 2 s, both of 4 beats.
BarMap barsEvery(double seconds, std::initializer_list<std::pair<std::int64_t, std::int64_t>> barsAndBeats) {
    BarMap list;
    double t = 0.0;
    for (const auto& [bar, beats] : barsAndBeats) {
        list.push_back(BarTime{bar, t, beats});
        t += seconds;
    }
    return list;
}

// A score whose size puts the end test where a case wants it; the count reads only its size.
BarMap scoreOfSize(std::size_t size) {
    // Every entry is alike: bar 1 at 0 s, of 4 beats.
    return BarMap(size, BarTime{1, 0.0, 4});
}

// Bars 1, 2, 3, 2, 3, 4, 5 every 2 s: bars 2 and 3 play twice. Beats differ per bar so that an
// entry taken from the wrong place shows.
const BarMap kRepeatList{{1, 0.0, 4}, {2, 2.0, 3},  {3, 4.0, 4}, {2, 6.0, 3},
                         {3, 8.0, 4}, {4, 10.0, 2}, {5, 12.0, 5}};

// Starts every test at bar 1, index 0 of the repeat list, with the count begun at kStart on a
// request from QLab. The manager is wired to the fixture's own model, broadcaster, settings,
// manual clock and fake check.
class CountFixture : public ::testing::Test {
protected:
    CountFixture() {
        m_state.scoreBarTimes = scoreOfSize(7); // bars 1 to 6 and the closing bar line
        m_state.firstBar = 1;
        m_state.requestedBar = 1;
        m_state.currentBarIndex = 0;
        m_state.countStartTime = kStart;
        // With QLab as the source, the stored sync value stays out of the count, as the CountSync
        // cases show.
        m_state.requestSource = QStringLiteral("QLab");
        m_state.playbackBarTimes = kRepeatList;
    }

    // One step of the count with the clock at this many seconds after the start.
    std::optional<QString> stepAt(double seconds) {
        // The manual clock moves only when set, so each step sees exactly this time.
        m_clock.set(kStart + seconds);
        return m_manager.updateBarCount();
    }

    // The pair swaps on each bar change. The even pair, dark red behind and dark blue in front, is
    // also the pair the count starts with.
    void expectColours(bool evenPair) {
        EXPECT_EQ(m_model.backColour(),
                  evenPair ? BeatProgressModel::darkRed() : BeatProgressModel::darkBlue());
        EXPECT_EQ(m_model.frontColor(),
                  evenPair ? BeatProgressModel::darkBlue() : BeatProgressModel::darkRed());
    }

    // Members are built in declaration order. The directory therefore exists before the settings
    // file is placed in it, and the manager, declared last, is built after and destroyed before
    // everything it is given.
    QTemporaryDir m_dir;
    Settings m_settings{m_dir.filePath(QStringLiteral("settings.ini"))};
    EngineState m_state;
    BeatProgressModel m_model;
    RecordingBroadcaster m_server;
    ManualClock m_clock{kStart};
    FakeRunningCheck m_check;
    // The lambda forwards to m_check so that tests can answer or hold each check the manager
    // makes.
    BarCounterManager m_manager{m_state,    m_model, m_server,
                                m_settings, m_clock, [this](const QString& cueID) { return m_check(cueID); }};
};

// --- Ticks through a playback list ------------------------------------------------------------------

struct Tick {
    double at;                     // seconds after the count's start time
    bool devampBefore;             // the devamp command comes just before this tick
    std::int64_t index;            // currentBarIndex afterwards
    const char* text;              // what the counter is to show
    std::vector<const char*> sent; // every text sent to the devices in this tick, in order
    bool evenColours;              // the colour pair in force afterwards (even index: the initial pair)
};

// startBarTime is the list time of the entry at startIndex. The list time at a tick is the time
// since countStartTime plus startBarTime.
struct TickCase {
    const char* name;
    BarMap list;
    std::int64_t startIndex;
    double startBarTime;
    std::vector<Tick> ticks;
};

void PrintTo(const TickCase& c, std::ostream* os) {
    *os << c.name;
}

class CountTicks : public CountFixture, public ::testing::WithParamInterface<TickCase> {};

// At the next entry that goes back to an earlier bar, which ends a repeat, a pending devamp jumps
// instead to the bar after the current one. If that bar is not in the list, or the current bar is
// the highest int64, the request is dropped. After a stall the index moves by only one entry per
// tick: at 5.0 s it reaches bar 2, 1.5 through, beat floor(1.5 × 4) + 1 = 7, and it catches up to
// bar 3 on the next tick.
TEST_P(CountTicks, ShowsSendsAndMovesAsTheClockSays) {
    const TickCase& c = GetParam();
    m_state.playbackBarTimes = c.list;
    m_state.currentBarIndex = c.startIndex;
    m_state.startBarTime = c.startBarTime;
    // Captures what the count prints, such as a dropped devamp, while the case runs.
    PrintCapture printed;
    for (const Tick& tick : c.ticks) {
        SCOPED_TRACE(testing::Message() << "tick at " << tick.at << " s");
        if (tick.devampBefore)
            m_state.devampRequested = true;
        const std::optional<QString> text = stepAt(tick.at);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(*text, QString::fromUtf8(tick.text));
        EXPECT_EQ(m_state.currentBarIndex, tick.index);
        QStringList expectedSent;
        for (const char* s : tick.sent)
            expectedSent << QString::fromUtf8(s);
        // take() empties the record, so the next tick is compared with its own sends only.
        EXPECT_EQ(m_server.take(), expectedSent);
        expectColours(tick.evenColours);
        // Progress must stay finite, even for an entry of no length or a bar with no beats.
        EXPECT_TRUE(std::isfinite(m_model.barProgress()));
    }
    EXPECT_TRUE(m_manager.isCounting() == false); // stepping never starts a timer
}

INSTANTIATE_TEST_SUITE_P(
    Lists, CountTicks,
    ::testing::Values(
        TickCase{"ThroughTheRepeatWithoutADevamp",
                 kRepeatList,
                 0,
                 0.0,
                 {
                     {0.125, false, 0, "1.1", {"BAR: 1.1 0.0625"}, true},
                     // Exactly at the next bar line: no change until the tick after it.
                     {2.0, false, 0, "1.5", {"BAR: 1.5 1.0"}, true},
                     {2.125, false, 1, "2.1", {"BPB: 3", "BAR: 2.1 0.0625"}, false},
                     {4.125, false, 2, "3.1", {"BPB: 4", "BAR: 3.1 0.0625"}, true},
                     {5.5, false, 2, "3.4", {"BAR: 3.4 0.75"}, true},
                     {6.125, false, 3, "2.1", {"BPB: 3", "BAR: 2.1 0.0625"}, false},
                 }},
        TickCase{"DevampInTheFirstBar3LeavesTheRepeatForBar4",
                 kRepeatList,
                 0,
                 0.0,
                 {
                     {2.125, false, 1, "2.1", {"BPB: 3", "BAR: 2.1 0.0625"}, false},
                     {4.125, false, 2, "3.1", {"BPB: 4", "BAR: 3.1 0.0625"}, true},
                     {5.5, true, 2, "3.4", {"BAR: 3.4 0.75"}, true},
                     {6.125, false, 5, "4.1", {"BPB: 2", "BAR: 4.1 0.0"}, false},
                     // The start time moved with the jump: bar 4 is 0.125 s in.
                     {6.25, false, 5, "4.1", {"BAR: 4.1 0.0625"}, false},
                     {7.25, false, 5, "4.2", {"BAR: 4.2 0.5625"}, false},
                     {8.25, false, 6, "", {"BPB: 5"}, true},
                 }},
        TickCase{"DevampWithNoRepeatAheadWaitsForTheRepeatsEnd",
                 kRepeatList,
                 0,
                 0.0,
                 {
                     {0.125, true, 0, "1.1", {"BAR: 1.1 0.0625"}, true},
                     {2.125, false, 1, "2.1", {"BPB: 3", "BAR: 2.1 0.0625"}, false},
                     {4.125, false, 2, "3.1", {"BPB: 4", "BAR: 3.1 0.0625"}, true},
                     {6.125, false, 5, "4.1", {"BPB: 2", "BAR: 4.1 0.0"}, false},
                 }},
        TickCase{"EndOfTheListAnnouncesTheLastEntryThenFallsSilent",
                 kRepeatList,
                 5,
                 10.0,
                 {
                     {0.125, false, 5, "4.1", {"BAR: 4.1 0.0625"}, true},
                     {2.125, false, 6, "", {"BPB: 5"}, true},
                     {2.25, false, 6, "", {}, true},
                     {60.0, false, 6, "", {}, true},
                 }},
        TickCase{"StartedInsideTheListCountsFromTheStartBarsTime",
                 kRepeatList,
                 2,
                 4.0,
                 {
                     {0.125, false, 2, "3.1", {"BAR: 3.1 0.0625"}, true},
                     {2.125, false, 3, "2.1", {"BPB: 3", "BAR: 2.1 0.0625"}, false},
                 }},
        TickCase{"BeforeTheStartTimeTheStartBarShowsItsFirstBeat",
                 kRepeatList,
                 0,
                 0.0,
                 {
                     {-1.0, false, 0, "1.1", {"BAR: 1.1 0.0"}, true},
                     {0.0, false, 0, "1.1", {"BAR: 1.1 0.0"}, true},
                 }},
        TickCase{"AStallMovesOneEntryPerTickThenCatchesUp",
                 barsEvery(2.0, {{1, 4}, {2, 4}, {3, 4}, {4, 4}, {5, 4}, {6, 4}}),
                 0,
                 0.0,
                 {
                     {0.0, false, 0, "1.1", {"BAR: 1.1 0.0"}, true},
                     {5.0, false, 1, "2.7", {"BPB: 4", "BAR: 2.7 1.5"}, false},
                     {5.125, false, 2, "3.3", {"BPB: 4", "BAR: 3.3 0.5625"}, true},
                     {5.25, false, 2, "3.3", {"BAR: 3.3 0.625"}, true},
                 }},
        // Bar 2 has no length: it is shown whole for the one tick that reaches it.
        TickCase{"AnEntryOfNoLengthIsShownFinished",
                 BarMap{{1, 0.0, 4}, {2, 2.0, 3}, {3, 2.0, 4}, {4, 4.0, 4}, {5, 6.0, 4}},
                 0,
                 0.0,
                 {
                     {2.125, false, 1, "2.3", {"BPB: 3", "BAR: 2.3 1.0"}, false},
                     {2.25, false, 2, "3.1", {"BPB: 4", "BAR: 3.1 0.125"}, true},
                 }},
        TickCase{"AStartEntryOfNoLengthBeforeTheStartTime",
                 BarMap{{1, 0.0, 4}, {2, 2.0, 3}, {3, 2.0, 4}, {4, 4.0, 4}},
                 1,
                 2.0,
                 {
                     {-0.5, false, 1, "2.3", {"BAR: 2.3 1.0"}, true},
                     {0.125, false, 2, "3.1", {"BPB: 4", "BAR: 3.1 0.0625"}, true},
                 }},
        // Bars that claim no beats are counted as bars of one beat.
        TickCase{"BarsWithoutBeatsCountOneBeat",
                 BarMap{{1, 0.0, 0}, {2, 2.0, -3}, {3, 4.0, 4}, {4, 6.0, 4}},
                 0,
                 0.0,
                 {
                     {1.5, false, 0, "1.1", {"BAR: 1.1 0.75"}, true},
                     {2.125, false, 1, "2.1", {"BPB: -3", "BAR: 2.1 0.0625"}, false},
                     {4.0, false, 1, "2.2", {"BAR: 2.2 1.0"}, false},
                 }},
        // Bars 3 and 4 three times, then the closing bar line 5, which is never in the list.
        TickCase{"DevampWithNoBarToGoToIsDroppedAndTheCountMovesOn",
                 barsEvery(2.0, {{3, 4}, {4, 3}, {3, 4}, {4, 3}, {3, 4}, {4, 3}}),
                 0,
                 0.0,
                 {
                     {2.125, true, 1, "4.1", {"BPB: 3", "BAR: 4.1 0.0625"}, false},
                     {4.125, false, 2, "3.1", {"BPB: 4", "BAR: 3.1 0.0625"}, true},
                     {4.25, false, 2, "3.1", {"BAR: 3.1 0.125"}, true},
                     {6.125, false, 3, "4.1", {"BPB: 3", "BAR: 4.1 0.0625"}, false},
                     // Not kept for the next repeat's end either.
                     {8.125, false, 4, "3.1", {"BPB: 4", "BAR: 3.1 0.0625"}, true},
                 }},
        TickCase{"DevampAfterTheHighestBarNumberIsDropped",
                 barsEvery(2.0, {{kMax - 1, 4}, {kMax, 4}, {kMax - 1, 4}, {kMax, 4}, {kMax - 1, 4}}),
                 1,
                 2.0,
                 {
                     {0.125, true, 1, "9223372036854775807.1", {"BAR: 9223372036854775807.1 0.0625"}, true},
                     {2.125,
                      false,
                      2,
                      "9223372036854775806.1",
                      {"BPB: 4", "BAR: 9223372036854775806.1 0.0625"},
                      true},
                 }}),
    [](const ::testing::TestParamInfo<TickCase>& info) { return std::string(info.param.name); });

// Bar 4 starts at list time 10.0 and the count began at list time 4.0. The jump therefore sets the
// start time 6.0 s before now, kStart + 2.125 − 6.0, which puts progress at 0 in a bar of 2 beats.
TEST_F(CountFixture, DevampJumpMovesTheStartTimeAndClearsTheRequest) {
    m_state.currentBarIndex = 2;
    m_state.startBarTime = 4.0;
    m_state.devampRequested = true;
    stepAt(2.125);
    EXPECT_EQ(m_state.currentBarIndex, 5);
    EXPECT_EQ(m_state.countStartTime, kStart + 2.125 - 6.0);
    EXPECT_FALSE(m_state.devampRequested);
    EXPECT_EQ(m_model.barProgress(), 0.0);
    EXPECT_EQ(m_model.beatsPerBar(), 2);
}

// Bar 4 at index 1 is followed by a return to bar 3, but bar 5 is not in the list. The request is
// cleared when it is dropped, so the second tick prints nothing more.
TEST_F(CountFixture, DroppedDevampSaysSoOnce) {
    m_state.playbackBarTimes = barsEvery(2.0, {{3, 4}, {4, 3}, {3, 4}, {4, 3}});
    m_state.currentBarIndex = 1;
    m_state.startBarTime = 2.0;
    m_state.devampRequested = true;
    PrintCapture printed;
    stepAt(2.125);
    stepAt(2.25);
    EXPECT_EQ(printed.lines(),
              QStringList{QStringLiteral("devamp dropped: the bar after 4 is not in the playback list")});
    EXPECT_FALSE(m_state.devampRequested);
}

// The first tick changes only the progress. The change to bar 2 then sets the beats, the back
// colour, the front colour and the progress, in that order.
TEST_F(CountFixture, BarChangeSetsBeatsPerBarAndTheBackColourFirst) {
    QStringList order;
    QObject::connect(&m_model, &BeatProgressModel::beatsPerBarChanged, [&] { order << "beats"; });
    QObject::connect(&m_model, &BeatProgressModel::backColourChanged, [&] { order << "back"; });
    QObject::connect(&m_model, &BeatProgressModel::frontColorChanged, [&] { order << "front"; });
    QObject::connect(&m_model, &BeatProgressModel::barProgressChanged, [&] { order << "progress"; });
    stepAt(0.125);
    stepAt(2.125);
    EXPECT_EQ(order, (QStringList{"progress", "beats", "back", "front", "progress"}));
    EXPECT_EQ(m_model.beatsPerBar(), 3);
    EXPECT_EQ(m_model.barProgress(), 0.0625);
}

// --- The chase's sync value ----------------------------------------------------------------------

struct SyncCase {
    const char* name;
    // The request source the count runs for.
    const char* source;
    std::optional<QVariant> syncValue; // none: the key is not stored
    const char* text;                  // at 1.875 s into bar 1 (2 s, 4 beats)
};

void PrintTo(const SyncCase& c, std::ostream* os) {
    *os << c.name;
}

class CountSync : public CountFixture, public ::testing::WithParamInterface<SyncCase> {};

TEST_P(CountSync, OnlyAChaseRunsAheadByTheStoredSyncValue) {
    const SyncCase& c = GetParam();
    m_state.requestSource = QString::fromUtf8(c.source);
    if (c.syncValue)
        m_settings.setValue(SettingsKey::kSyncValue, *c.syncValue);
    EXPECT_EQ(stepAt(1.875), QString::fromUtf8(c.text));
}

INSTANTIATE_TEST_SUITE_P(
    Sources, CountSync,
    ::testing::Values(SyncCase{"ChaseWithSyncValue", "Chase", QVariant(0.3), "2.1"},
                      SyncCase{"ChaseWithNegativeSyncValue", "Chase", QVariant(-1.0), "1.2"},
                      SyncCase{"ChaseWithoutStoredSyncValue", "Chase", std::nullopt, "1.4"},
                      SyncCase{"QLabIgnoresSyncValue", "QLab", QVariant(0.3), "1.4"},
                      SyncCase{"RemoteIgnoresSyncValue", "Remote", QVariant(0.3), "1.4"},
                      SyncCase{"SourceMustMatchExactly", "chase", QVariant(0.3), "1.4"}),
    [](const ::testing::TestParamInfo<SyncCase>& info) { return std::string(info.param.name); });

// The same clock time gives a different bar once the setting changes, so the value is not kept
// from the count's start.
TEST_F(CountFixture, SyncValueIsReadAgainOnEveryTick) {
    m_state.requestSource = QStringLiteral("Chase");
    EXPECT_EQ(stepAt(1.875), QStringLiteral("1.4"));
    m_settings.setValue(SettingsKey::kSyncValue, 0.3);
    EXPECT_EQ(stepAt(1.875), QStringLiteral("2.1"));
}

// --- The end test ---------------------------------------------------------------------------------

struct EndCase {
    const char* name;
    std::int64_t firstBar;
    std::size_t scoreSize;
    std::int64_t requestedBar;
    bool stops;
};

void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

class CountEnd : public CountFixture, public ::testing::WithParamInterface<EndCase> {};

// The count stops when requestedBar − firstBar is at least scoreSize − 2, the next-to-last entry.
// For example, with firstBar 1 and 7 entries, bars 6 and 7 stop and bar 5 counts on. The kMin and
// kMax cases check this rule at the ends of the int64 range.
TEST_P(CountEnd, RequestedBarAtTheScoresEndStopsOnTheFirstTick) {
    const EndCase& c = GetParam();
    m_state.firstBar = c.firstBar;
    m_state.scoreBarTimes = scoreOfSize(c.scoreSize);
    m_state.requestedBar = c.requestedBar;
    // Gives a last bar and a half-way progress that the stop then shows as 42.1 and resets to 0.
    m_manager.setLastBarTriggered(42);
    m_model.setBarProgress(0.5);
    m_manager.startTimer(QStringLiteral("cue"));

    m_clock.set(kStart + 0.125);
    m_manager.timerFired();
    // The counter text is set by a queued task, so it is read only after the queue has run.
    runQueuedTasks();

    if (c.stops) {
        EXPECT_EQ(m_server.texts, QStringList{QStringLiteral("BAR: 42.1 0")});
        EXPECT_EQ(m_manager.barCounter(), QStringLiteral("42.1"));
        EXPECT_EQ(m_model.barProgress(), 0.0);
        EXPECT_FALSE(m_manager.isCounting());
    } else {
        EXPECT_EQ(m_server.texts, QStringList{QStringLiteral("BAR: 1.1 0.0625")});
        EXPECT_EQ(m_manager.barCounter(), QStringLiteral("1.1"));
        EXPECT_TRUE(m_manager.isCounting());
    }
    // Stops, without sending, the timer that keeps running in the cases that do not stop.
    m_manager.stopTimer(false);
}

INSTANTIATE_TEST_SUITE_P(
    Scores, CountEnd,
    ::testing::Values(EndCase{"LastEntry", 1, 7, 7, true}, EndCase{"NextToLastEntry", 1, 7, 6, true},
                      EndCase{"BeyondTheScore", 1, 7, 1000, true}, EndCase{"ThirdFromLast", 1, 7, 5, false},
                      EndCase{"NegativeFirstBar", -2, 5, 1, true},
                      EndCase{"NegativeFirstBarInside", -2, 5, 0, false},
                      EndCase{"EmptyScore", 0, 0, 1, true},
                      EndCase{"EmptyScoreLowestFirstBar", kMin, 0, kMin, true},
                      EndCase{"HighestFirstBar", kMax - 1, 4, kMax, false},
                      EndCase{"HighestFirstBarLastEntry", kMax - 1, 2, kMax, true}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// With the state as it is before any GO, the first tick stops the count and both shows and sends
// bar 1, beat 1.
TEST(CountBeforeAnyGo, HandshakeCountStopsAtOnceShowing11) {
    QTemporaryDir dir;
    Settings settings(dir.filePath(QStringLiteral("settings.ini")));
    EngineState state; // as before the first GO
    BeatProgressModel model;
    RecordingBroadcaster server;
    ManualClock clock;
    BarCounterManager manager(state, model, server, settings, clock, [](const QString&) { return true; });
    manager.startTimer(QString());
    manager.timerFired();
    runQueuedTasks();
    EXPECT_EQ(server.texts, QStringList{QStringLiteral("BAR: 1.1 0")});
    EXPECT_EQ(manager.barCounter(), QStringLiteral("1.1"));
    EXPECT_FALSE(manager.isCounting());
}

// --- Stop and restart -----------------------------------------------------------------------------

TEST_F(CountFixture, StopWithoutSendKeepsTheProgressAndSendsNothing) {
    // A stop without sending leaves the beats, colours and progress as they were. It still clears
    // a pending devamp and shows the last bar triggered at beat 1.
    m_manager.setLastBarTriggered(12);
    m_model.setBarProgress(0.75);
    m_model.setBeatsPerBar(3);
    m_model.setBackColour(BeatProgressModel::darkBlue());
    m_model.setFrontColor(BeatProgressModel::darkRed());
    m_state.devampRequested = true;
    m_manager.startTimer(QStringLiteral("cue"));
    m_manager.stopTimer(false);
    EXPECT_TRUE(m_server.texts.isEmpty());
    EXPECT_EQ(m_manager.barCounter(), QStringLiteral("12.1"));
    EXPECT_EQ(m_model.barProgress(), 0.75);
    EXPECT_EQ(m_model.beatsPerBar(), 3);
    expectColours(false);
    EXPECT_FALSE(m_state.devampRequested);
    EXPECT_FALSE(m_manager.isCounting());
}

// A stop with sending puts only the progress back to 0; the beats and colours stay.
TEST_F(CountFixture, StopWithSendTellsTheDevicesAndResetsOnlyTheProgress) {
    m_manager.setLastBarTriggered(-3);
    m_model.setBarProgress(0.75);
    m_model.setBeatsPerBar(3);
    m_model.setBackColour(BeatProgressModel::darkBlue());
    m_manager.stopTimer(true);
    EXPECT_EQ(m_server.texts, QStringList{QStringLiteral("BAR: -3.1 0")});
    EXPECT_EQ(m_manager.barCounter(), QStringLiteral("-3.1"));
    EXPECT_EQ(m_model.barProgress(), 0.0);
    EXPECT_EQ(m_model.beatsPerBar(), 3);
    EXPECT_EQ(m_model.backColour(), BeatProgressModel::darkBlue());
}

// The tick computes its text at once but sets the counter through the queue. Before the queue
// runs, the counter still shows 7.1 from the stop. Afterwards it shows 1.2, since 0.625 s is
// 0.3125 of bar 1, beat floor(1.25) + 1 = 2.
TEST_F(CountFixture, CounterTextIsSetByAQueuedTaskAfterTheTick) {
    m_manager.setLastBarTriggered(7);
    m_manager.stopTimer(false);
    QSignalSpy changes(&m_manager, &BarCounterManager::barCounterChanged);
    m_clock.set(kStart + 0.625);
    m_manager.timerFired();
    EXPECT_EQ(m_manager.barCounter(), QStringLiteral("7.1"));
    EXPECT_EQ(changes.count(), 0);
    runQueuedTasks();
    EXPECT_EQ(m_manager.barCounter(), QStringLiteral("1.2"));
    EXPECT_EQ(changes.count(), 1);

    // At the end of the list the counter is emptied the same way.
    m_state.currentBarIndex = 6;
    // Index 6 is the last entry, whose text is empty.
    m_manager.timerFired();
    runQueuedTasks();
    EXPECT_EQ(m_manager.barCounter(), QString());
}

// A tick's text still on its way must not overwrite what a stop has just shown.
TEST_F(CountFixture, StopBeforeTheQueuedTextKeepsTheStoppedText) {
    m_manager.setLastBarTriggered(7);
    m_manager.startTimer(QStringLiteral("cue"));
    m_clock.set(kStart + 0.625);
    m_manager.timerFired();
    m_manager.stopTimer(true);
    runQueuedTasks();
    // The stop came after the tick but before its queued text ran, so the stop's 7.1 stays.
    EXPECT_EQ(m_manager.barCounter(), QStringLiteral("7.1"));
}

// The running check comes on every fifth tick, counted from the count's start. A new start resets
// the tally, so the three ticks before it do not count. The check comes on the fifth tick after
// the start, then again five ticks later.
TEST_F(CountFixture, RestartClearsTheDevampAndCountsFiveTicksAgain) {
    m_manager.startTimer(QStringLiteral("first"));
    for (int i = 0; i < 3; ++i)
        m_manager.timerFired();
    m_state.devampRequested = true;
    m_manager.startTimer(QStringLiteral("second"));
    EXPECT_FALSE(m_state.devampRequested);
    EXPECT_TRUE(m_manager.isCounting());

    for (int i = 0; i < 4; ++i) {
        m_manager.timerFired();
        // Lets any check that was started finish before calls() is read.
        m_manager.waitForRunningChecks();
        EXPECT_EQ(m_check.calls(), 0) << "after tick " << i + 1;
    }
    m_manager.timerFired();
    m_manager.waitForRunningChecks();
    EXPECT_EQ(m_check.cueIDs(), QStringList{QStringLiteral("second")});
    for (int i = 0; i < 5; ++i)
        m_manager.timerFired();
    m_manager.waitForRunningChecks();
    EXPECT_EQ(m_check.calls(), 2);
    m_manager.stopTimer(false);
}

// A device's handshake restarts the count it already runs without touching its timer: however often
// devices greet, the ticks and the running checks keep their pace.
TEST_F(CountFixture, HandshakeRestartOfTheCountedCueKeepsItsTimerAndItsRunningChecks) {
    // Three ticks before the restart and two after it make the fifth tick of the same count, so
    // the check comes then. The restart itself sends nothing and shows the stop's text until a
    // tick comes.
    m_manager.setLastBarTriggered(7);
    m_manager.startTimer(QStringLiteral("cue"));
    m_clock.set(kStart + 0.625);
    for (int i = 0; i < 3; ++i)
        m_manager.timerFired();
    m_state.devampRequested = true;
    m_server.texts.clear();

    m_manager.restartTimer(QStringLiteral("cue"));
    EXPECT_TRUE(m_manager.isCounting());
    EXPECT_FALSE(m_state.devampRequested);
    EXPECT_EQ(m_manager.barCounter(), QStringLiteral("7.1")) << "shown as by a stop, until the next tick";
    EXPECT_TRUE(m_server.texts.isEmpty());

    for (int i = 0; i < 2; ++i)
        m_manager.timerFired();
    m_manager.waitForRunningChecks();
    EXPECT_EQ(m_check.cueIDs(), QStringList{QStringLiteral("cue")}) << "the count's fifth tick checks";
    // Only the two ticks after the restart are recorded, each at 0.625 s, which is 0.3125 of bar
    // 1.
    EXPECT_EQ(m_server.texts, QStringList({"BAR: 1.2 0.3125", "BAR: 1.2 0.3125"}));

    // For another cue the restart is a new count, which counts five ticks to its first check.
    m_manager.restartTimer(QStringLiteral("other"));
    for (int i = 0; i < 4; ++i)
        m_manager.timerFired();
    m_manager.waitForRunningChecks();
    // Four ticks into the new count, there is still only the first check.
    EXPECT_EQ(m_check.calls(), 1);
    m_manager.timerFired();
    m_manager.waitForRunningChecks();
    EXPECT_EQ(m_check.cueIDs(), (QStringList{QStringLiteral("cue"), QStringLiteral("other")}));
    m_manager.stopTimer(false);
}

// The check is held while the same cue's count is restarted. Its answer, not running, still stops
// the count.
TEST_F(CountFixture, AnswerAskedBeforeAHandshakeRestartStillStopsTheCount) {
    m_check.answer(false);
    m_check.hold();
    m_manager.startTimer(QStringLiteral("cue"));
    for (int i = 0; i < 5; ++i)
        m_manager.timerFired();
    m_check.waitForCall(1);

    m_manager.restartTimer(QStringLiteral("cue")); // QLab stopped the song; a device greets meanwhile
    m_check.release();
    m_manager.waitForRunningChecks();
    ASSERT_TRUE(waitUntil([&] { return !m_manager.isCounting(); }));
    EXPECT_EQ(m_check.calls(), 1) << "stopped by the answer asked before the restart";
    EXPECT_EQ(m_server.texts.last(), QStringLiteral("BAR: 1.1 0"));
}

// --- The running check ----------------------------------------------------------------------------

TEST_F(CountFixture, CueNoLongerRunningStopsTheCountOnTheMainThread) {
    m_check.answer(false);
    m_manager.setLastBarTriggered(9);
    m_manager.startTimer(QStringLiteral("cue-1"));
    for (int i = 0; i < 5; ++i)
        m_manager.timerFired();
    m_manager.waitForRunningChecks();
    // The answer is handed to the main thread, not acted on where it came.
    EXPECT_TRUE(m_manager.isCounting());
    ASSERT_TRUE(waitUntil([&] { return !m_manager.isCounting(); }));
    EXPECT_EQ(m_check.cueIDs(), QStringList{QStringLiteral("cue-1")});
    EXPECT_EQ(m_server.texts.last(), QStringLiteral("BAR: 9.1 0"));
    EXPECT_EQ(m_manager.barCounter(), QStringLiteral("9.1"));
    // Every send, the stop included, went out on the main thread.
    for (QThread* thread : m_server.threads)
        EXPECT_EQ(thread, QCoreApplication::instance()->thread());
}

// The old count's check is held while a new count starts. When it then answers not running, the
// new count carries on and no stop is sent.
TEST_F(CountFixture, AnswerForAnEarlierCountDoesNotStopTheNewOne) {
    m_check.answer(false);
    m_check.hold();
    m_manager.startTimer(QStringLiteral("old"));
    for (int i = 0; i < 5; ++i)
        m_manager.timerFired();
    m_check.waitForCall(1);

    m_manager.startTimer(QStringLiteral("new")); // a GO for another cue while QLab is still asked
    m_server.texts.clear();
    m_check.release();
    m_manager.waitForRunningChecks();
    runQueuedTasks();

    EXPECT_TRUE(m_manager.isCounting());
    EXPECT_FALSE(m_server.texts.contains(QStringLiteral("BAR: 1.1 0")));
    m_manager.stopTimer(false);
}

// The check answers "not running" after the count was already stopped by hand, and no second stop
// follows.
TEST_F(CountFixture, AnswerAfterTheCountStoppedSendsNoSecondStop) {
    m_check.answer(false);
    m_check.hold();
    m_manager.startTimer(QStringLiteral("cue"));
    for (int i = 0; i < 5; ++i)
        m_manager.timerFired();
    m_check.waitForCall(1);
    m_manager.stopTimer(true); // "Stop Tavro"
    m_server.texts.clear();
    m_check.release();
    m_manager.waitForRunningChecks();
    runQueuedTasks();
    EXPECT_TRUE(m_server.texts.isEmpty());
}

// While a check is held, neither 50 more ticks nor a new count starts another one. After the
// answer, the next fifth tick asks about the cue counted then.
TEST_F(CountFixture, ChecksDoNotPileUpWhileQLabDoesNotAnswer) {
    m_check.hold();
    m_manager.startTimer(QStringLiteral("cue"));
    for (int i = 0; i < 50; ++i)
        m_manager.timerFired();
    m_check.waitForCall(1);
    m_manager.startTimer(QStringLiteral("other")); // not even a new count asks again meanwhile
    for (int i = 0; i < 5; ++i)
        m_manager.timerFired();
    m_check.release();
    m_manager.waitForRunningChecks();
    EXPECT_EQ(m_check.calls(), 1);

    // Once QLab has answered, the next fifth tick asks again.
    for (int i = 0; i < 5; ++i)
        m_manager.timerFired();
    m_manager.waitForRunningChecks();
    EXPECT_EQ(m_check.cueIDs(), (QStringList{QStringLiteral("cue"), QStringLiteral("other")}));
    m_manager.stopTimer(false);
}

TEST_F(CountFixture, RunningCheckIsAskedWhenNoDescriptorIsLeft) {
    // Devices may have taken every descriptor; the check's thread must not need one to start.
    if (test::kSanitizersNeedDescriptors)
        GTEST_SKIP() << "the sanitizers need descriptors of their own; the plain build runs this test";
    // The lambda reports 0 when exactly one check was asked and 1 otherwise.
    test::expectToRunWithNoDescriptorLeft([&] {
        m_manager.startTimer(QStringLiteral("cue"));
        for (int i = 0; i < 5; ++i)
            m_manager.timerFired();
        m_manager.waitForRunningChecks();
        return m_check.calls() == 1 ? 0 : 1;
    });
}

// The manager is destroyed while its check is held. The check is released 100 ms later from
// another thread, and destruction must not return before the check does.
TEST(CountShutdown, DestructionWaitsForACheckStillAskingQLab) {
    QTemporaryDir dir;
    Settings settings(dir.filePath(QStringLiteral("settings.ini")));
    EngineState state;
    state.scoreBarTimes = scoreOfSize(10);
    state.playbackBarTimes = barsEvery(2.0, {{1, 4}, {2, 4}});
    state.currentBarIndex = 0;
    BeatProgressModel model;
    RecordingBroadcaster server;
    ManualClock clock;
    FakeRunningCheck check;
    check.answer(false);
    check.hold();
    std::atomic<bool> checkReturned{false};
    auto manager =
        std::make_unique<BarCounterManager>(state, model, server, settings, clock, [&](const QString& cueID) {
            const bool running = check(cueID);
            checkReturned = true;
            return running;
        });
    manager->startTimer(QStringLiteral("cue"));
    for (int i = 0; i < 5; ++i)
        manager->timerFired();
    check.waitForCall(1);

    std::thread qlab([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // let the destructor start waiting
        check.release();
    });
    manager.reset();
    // The wrapper sets this after the check returns, so it shows the destructor waited for the
    // check.
    EXPECT_TRUE(checkReturned);
    qlab.join();
    // The stop it posted went with the manager.
    QCoreApplication::processEvents();
    // Runs whatever is still queued now, so nothing posted by the destroyed manager reaches a
    // later test.
    QCoreApplication::sendPostedEvents();
}

// --- The real timer -------------------------------------------------------------------------------

TEST_F(CountFixture, TimerTicksOnTheMainThreadUntilStopped) {
    m_clock.set(kStart + 0.625);
    m_manager.setLastBarTriggered(3);
    m_manager.startTimer(QStringLiteral("cue"));
    EXPECT_TRUE(m_manager.isCounting());
    EXPECT_TRUE(m_server.texts.isEmpty()); // the first tick comes later
    ASSERT_TRUE(waitUntil([&] { return m_server.texts.count(QStringLiteral("BAR: 1.2 0.3125")) >= 2; }));
    ASSERT_TRUE(waitUntil([&] { return m_manager.barCounter() == QStringLiteral("1.2"); }));
    m_manager.stopTimer(true);
    EXPECT_FALSE(m_manager.isCounting());
    const qsizetype sent = m_server.texts.size();
    EXPECT_EQ(m_server.texts.last(), QStringLiteral("BAR: 3.1 0"));
    // No tick after the stop.
    QDeadlineTimer settle(200);
    while (!settle.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(m_server.texts.size(), sent);
    EXPECT_EQ(m_manager.barCounter(), QStringLiteral("3.1"));
    for (QThread* thread : m_server.threads)
        EXPECT_EQ(thread, QCoreApplication::instance()->thread());
}

// Clearing the shared manager afterwards keeps a pointer to this local manager from outliving it.
TEST(CountShared, SharedIsTheInstalledManager) {
    QTemporaryDir dir;
    Settings settings(dir.filePath(QStringLiteral("settings.ini")));
    EngineState state;
    BeatProgressModel model;
    RecordingBroadcaster server;
    ManualClock clock;
    BarCounterManager manager(state, model, server, settings, clock, [](const QString&) { return true; });
    BarCounterManager::setShared(&manager);
    EXPECT_EQ(&BarCounterManager::shared(), &manager);
    BarCounterManager::setShared(nullptr);
}

} // namespace
