// The scripting commands against the real GO and count, with the QLab stand-in in-process as QLab.
#include "app/ScriptingCommands.h"

#include "base/AppConsole.h"
#include "base/Clock.h"
#include "base/DeviceMessages.h"
#include "base/Printer.h"
#include "base/Settings.h"
#include "engine/BarCounterManager.h"
#include "engine/BeatProgressModel.h"
#include "engine/PlaybackList.h"
#include "qlab/QLabIntegration.h"
#include "tests/qlab/BridgeFakes.h"
#include "tests/standin/StandInHarness.h"

#include <QDBusObjectPath>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tavro;
using standin::cancelReply;
using standin::okReply;

namespace {

// Printed first by every chase, even when its arguments are missing or of the wrong type.
const QString kChasePrint = QStringLiteral("running chase from applescript");
// The one line a chase or devamp prints for any missing or ill-typed argument, including a missing
// goTime or elapsed.
const QString kNoCueID = QStringLiteral("❌ No cue ID passed from AppleScript");

// Three songs of 1000 bars at 120 beats per minute in 4/4 (a bar lasts 2 s); QLab's selection is G1.
// G3's Audio cue has a slice marker a second from every bar line, so every GO on it is refused.
const char* const kWorkspace = R"({ "workspaces": [ { "name": "Show", "selected": ["G1"],
  "cueLists": [ { "name": "Main Cue List", "uniqueID": "L1", "cues": [
    { "uniqueID": "G1", "number": "1", "name": "Opening", "type": "Group", "duration": 300.0, "cues": [
        { "uniqueID": "N1", "type": "Memo", "notes": "1, 120, 4, 4" } ] },
    { "uniqueID": "G2", "number": "2", "name": "Ballad", "type": "Group", "duration": 300.0, "cues": [
        { "uniqueID": "N2", "type": "Memo", "notes": "1, 120, 4, 4" } ] },
    { "uniqueID": "G3", "number": "3", "name": "Vamp", "type": "Group", "duration": 300.0, "cues": [
        { "uniqueID": "A3", "type": "Audio", "duration": 300.0, "sliceMarkers": [[3.0, 2]] },
        { "uniqueID": "N3", "type": "Memo", "notes": "1, 120, 4, 4" } ] } ] } ] } ] })";

class ScriptingCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        ASSERT_TRUE(m_standIn.loadWorkspaceJson(kWorkspace, m_dir.path(), &error)) << error.toStdString();
        m_qlabSide.answerWith([this](const QString& source) { return m_standIn.run(source); });
    }

    // Goes through the same name lookup the tests below check; an unknown name records a failure
    // and gives nullopt so the test can go on.
    std::optional<QString> perform(const QString& command, const QVariantMap& args) {
        const auto scriptCommand = makeScriptCommand(command, args, m_services);
        if (!scriptCommand) {
            ADD_FAILURE() << "no command " << command.toStdString();
            return std::nullopt;
        }
        return scriptCommand->performDefaultImplementation();
    }

    // The chase claims its cue started `elapsed` seconds ago: with the clock at 100 and elapsed
    // 0.4, goTime is 99.6. For NaN or an infinite elapsed, goTime is simply now, so only elapsed
    // is odd.
    QVariantMap chaseArgs(const QString& cueID, double elapsed) const {
        const double goTime =
            std::isfinite(elapsed) ? m_clock.nowUnixSeconds() - elapsed : m_clock.nowUnixSeconds();
        return {{"cueId", cueID}, {"goTime", goTime}, {"elapsed", elapsed}};
    }

    void setStandby(bool standby) { m_settings.setValue(SettingsKey::kStandby, standby); }

    bool isPlayingInQLab(const QString& uniqueID) const {
        for (const auto& row : m_standIn.cueRows())
            if (row.uniqueID == uniqueID)
                return row.running;
        return false;
    }

    // The bar and beat that the counter shows once the tick's text has reached it.
    QString counterAfterTick() {
        m_manager.timerFired();
        QCoreApplication::processEvents();
        return m_manager.barCounter();
    }

    // Members are built in declaration order, and each later one takes references to earlier ones
    // (the bridge to m_qlabSide, the manager to m_qlab, m_services to m_manager and m_go), so this
    // order must hold.
    QTemporaryDir m_dir;
    Settings m_settings{m_dir.filePath("settings.ini")};
    ManualClock m_clock;
    standin::ScriptedResponder m_dialogs;
    standin::FakeTavroLink m_tavro;
    standin::StandIn m_standIn{m_dialogs, m_tavro, m_clock};
    FakeScriptRunner m_qlabSide; // records every script on its way to the stand-in
    FakeRunningApplications m_running;
    AppConsole m_console;
    RecordingBroadcaster m_devices;
    QLabIntegration m_qlab{m_qlabSide, m_running, m_console, m_devices, m_settings};
    EngineState m_state;
    BeatProgressModel m_progress;
    BarCounterManager m_manager{
        m_state,    m_progress, m_devices,
        m_settings, m_clock,    [this](const QString& cueID) { return m_qlab.isCueRunning(cueID); }};
    GoContext m_go{m_state, m_qlab, m_progress, m_devices, m_clock};
    ScriptingServices m_services{m_manager, m_go, m_settings};
    PrintCapture m_printed;
};

// Only these three exact lowercase names make a command; "Run" differs only in case and still gets
// none.
TEST_F(ScriptingCommandsTest, TheDictionaryRoutesEachCommandToItsClass) {
    EXPECT_NE(dynamic_cast<goFromApplescript*>(makeScriptCommand("run", {}, m_services).get()), nullptr);
    EXPECT_NE(dynamic_cast<chaseFromApplescript*>(makeScriptCommand("chase", {}, m_services).get()), nullptr);
    EXPECT_NE(dynamic_cast<devampFromApplescript*>(makeScriptCommand("devamp", {}, m_services).get()),
              nullptr);
    for (const char* other : {"Run", "go", "", "stop"})
        EXPECT_EQ(makeScriptCommand(other, {}, m_services), nullptr) << other;
}

// Bars of 2 s from bar 1 put bar 14 at (14 - 1) × 2 = 26 s, the startBarTime checked below; the
// dialog's default answer is "1" before any GO.
TEST_F(ScriptingCommandsTest, RunIsAGoFromQLabsSelectionAtTheBarTypedThere) {
    m_dialogs.push(okReply("14"));
    EXPECT_EQ(perform("run", {}), "Tavro!");

    ASSERT_EQ(m_dialogs.requests().size(), 1);
    EXPECT_EQ(m_dialogs.requests()[0].defaultAnswer, "1"); // the last bar triggered
    EXPECT_EQ(m_state.requestSource, "QLab");
    EXPECT_EQ(m_manager.lastBarTriggered(), 14);
    EXPECT_TRUE(isPlayingInQLab("G1"));
    EXPECT_EQ(m_state.startBarTime, 26.0);
    EXPECT_TRUE(m_manager.isCounting());
    // A GO first tells the devices QLab's selection, then its beats per bar.
    EXPECT_EQ(m_devices.texts().mid(0, 2), QStringList({qlabSelectedMessage("G1"), bpbMessage(4)}));

    // The next run offers the bar of this one.
    m_standIn.stopAll();
    // Even a cancelled run answers "Tavro!", and its dialog offers the bar of the last GO.
    m_dialogs.push(cancelReply());
    EXPECT_EQ(perform("run", {}), "Tavro!");
    EXPECT_EQ(m_dialogs.requests().last().defaultAnswer, "14");
}

class ScriptingCommandsRefusedRunTest : public ScriptingCommandsTest,
                                        public ::testing::WithParamInterface<const char*> {};

// Three ways a run's GO is refused: the bar dialog is cancelled, bar 5000 lies past the 1000 bars,
// or QLab's script fails. In each, run still answers "Tavro!" and nothing counts or plays.
TEST_P(ScriptingCommandsRefusedRunTest, RunAnswersTavroAlsoWhenTheGoIsRefused) {
    const std::string which = GetParam();
    if (which == "Cancelled")
        m_dialogs.push(cancelReply());
    else if (which == "BarOutOfRange")
        for (const char* answer : {"5000", ""}) // the bar, then the refusal shown in QLab
            m_dialogs.push(okReply(answer));
    else if (which == "QLabAway")
        m_qlabSide.answer(ScriptOutcome::runFailed("QLab is not running."));
    EXPECT_EQ(perform("run", {}), "Tavro!");
    EXPECT_FALSE(m_manager.isCounting());
    EXPECT_FALSE(isPlayingInQLab("G1"));
    EXPECT_EQ(m_printed.lines().first(), "running GO function");
}

INSTANTIATE_TEST_SUITE_P(Refusals, ScriptingCommandsRefusedRunTest,
                         ::testing::Values("Cancelled", "BarOutOfRange", "QLabAway"));

// Go is a full GO on the chased cue, Restart restarts the count without running any script, and
// Nothing changes nothing.
enum class ChaseOutcome { Go, Restart, Nothing };

struct ChaseCase {
    const char* name;
    double elapsed;
    bool standby;
    ChaseOutcome outcome;
};

void PrintTo(const ChaseCase& c, std::ostream* os) {
    *os << c.name;
}

class ScriptingCommandsChaseTest : public ScriptingCommandsTest,
                                   public ::testing::WithParamInterface<ChaseCase> {};

// G2 is chased while QLab's selection is G1: the chase must go by the cue ID it was given.
TEST_P(ScriptingCommandsChaseTest, ElapsedAndStandbyDecideWhatAChaseDoes) {
    // From the table: elapsed under 1 s (negative included) gives a GO whatever the standby;
    // exactly 1 s, more, or NaN restarts in standby and does nothing otherwise.
    const ChaseCase& c = GetParam();
    setStandby(c.standby);
    const QVariantMap args = chaseArgs("G2", c.elapsed);
    // Read before the clock moves on, so it is the time the Script cue ran and not the time the
    // command arrives.
    const double goTime = args["goTime"].toDouble();
    m_clock.advance(0.75); // the command arrives a little after its Script cue ran

    EXPECT_EQ(perform("chase", args), std::nullopt);

    EXPECT_EQ(m_printed.lines().first(), kChasePrint);
    EXPECT_FALSE(isPlayingInQLab("G2")); // a chase never starts the cue: QLab already plays it
    switch (c.outcome) {
    case ChaseOutcome::Go:
        EXPECT_EQ(m_printed.lines().value(1), "running GO function");
        EXPECT_EQ(m_state.requestSource, "Chase");
        EXPECT_EQ(m_state.currentCueID, "G2");
        EXPECT_EQ(m_state.countStartTime, goTime); // not the time at which the GO ended
        EXPECT_EQ(m_qlab.uniqueID(), "G2");
        EXPECT_TRUE(m_manager.isCounting());
        // A chase's GO does not load the cue, since QLab is already playing it.
        for (const QString& source : m_qlabSide.sources())
            EXPECT_FALSE(source.contains("load myCue")) << source.toStdString();
        break;
    case ChaseOutcome::Restart:
        EXPECT_EQ(m_printed.lines(), QStringList({kChasePrint}));
        EXPECT_EQ(m_qlabSide.runCount(), 0);
        EXPECT_EQ(m_qlab.uniqueID(), "G2");
        // A restart's origin is the moment the chase arrives, after the 0.75 s advance, not
        // goTime; requestSource stays empty because no GO ran.
        EXPECT_EQ(m_state.countStartTime, m_clock.nowUnixSeconds());
        EXPECT_EQ(m_state.requestSource, "");
        EXPECT_TRUE(m_manager.isCounting());
        break;
    case ChaseOutcome::Nothing:
        EXPECT_EQ(m_printed.lines(), QStringList({kChasePrint}));
        EXPECT_EQ(m_qlabSide.runCount(), 0);
        EXPECT_EQ(m_qlab.uniqueID(), "");
        EXPECT_EQ(m_state.countStartTime, 0.0);
        EXPECT_FALSE(m_manager.isCounting());
        break;
    }
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Rows at and around the 1 s boundary, each with and without standby where the outcome depends on
// it.
const ChaseCase kChases[] = {
    {"JustStarted", 0.4, false, ChaseOutcome::Go},
    {"JustStartedInStandby", 0.4, true, ChaseOutcome::Go},
    {"AlmostASecond", 0.999, false, ChaseOutcome::Go},
    {"NegativeElapsed", -2.0, false, ChaseOutcome::Go},
    {"ExactlyASecond", 1.0, false, ChaseOutcome::Nothing},
    {"ExactlyASecondInStandby", 1.0, true, ChaseOutcome::Restart},
    {"WellIntoTheCueInStandby", 12.5, true, ChaseOutcome::Restart},
    {"WellIntoTheCue", 12.5, false, ChaseOutcome::Nothing},
    {"ElapsedNotANumberInStandby", kNaN, true, ChaseOutcome::Restart},
    {"ElapsedNotANumber", kNaN, false, ChaseOutcome::Nothing},
};

INSTANTIATE_TEST_SUITE_P(Chases, ScriptingCommandsChaseTest, ::testing::ValuesIn(kChases),
                         [](const auto& info) { return std::string(info.param.name); });

// With "standby" the last GO loaded the cue without starting it; QLab's own start is then chased
// from where that GO put the count, with the origin at the chase.
TEST_F(ScriptingCommandsTest, AChaseInStandbyRestartsTheCountWhereTheLastGoPutItAskingQLabNothing) {
    // The GO loads G1 in standby without starting it; its bar index and script count are kept to
    // show the chase changes neither.
    setStandby(true);
    m_dialogs.push(okReply("14"));
    ASSERT_EQ(perform("run", {}), "Tavro!");
    ASSERT_FALSE(isPlayingInQLab("G1"));
    const std::int64_t startIndex = m_state.currentBarIndex;
    const qsizetype scriptsOfTheGo = m_qlabSide.runCount();

    m_clock.advance(40.0);
    m_printed.clear();
    // Chased 40 s later with 12.5 s elapsed: the count restarts at now from bar 14, so the first
    // tick shows 14.1, and 2.1 s later, past one 2 s bar, it shows 15.1.
    EXPECT_EQ(perform("chase", chaseArgs("G1", 12.5)), std::nullopt);
    EXPECT_EQ(m_printed.lines(), QStringList({kChasePrint}));
    EXPECT_EQ(m_qlabSide.runCount(), scriptsOfTheGo);
    EXPECT_EQ(m_qlab.uniqueID(), "G1");
    EXPECT_EQ(m_state.countStartTime, m_clock.nowUnixSeconds());
    EXPECT_EQ(m_state.currentBarIndex, startIndex);
    EXPECT_EQ(counterAfterTick(), "14.1");
    m_clock.advance(2.1);
    EXPECT_EQ(counterAfterTick(), "15.1");
}

// A chase that its GO refuses leaves the count of the song that plays as it was: neither the chase's
// start time nor its cue reaches the count.
TEST_F(ScriptingCommandsTest, ARefusedChaseLeavesTheRunningCountAsItWas) {
    // Bar 14 is counted from the GO; 3 s later G3 is chased. G3's slice at 3 s lies 1 s from the
    // bar lines at 2 and 4 s, so its GO is refused.
    m_dialogs.push(okReply("14"));
    ASSERT_EQ(perform("run", {}), "Tavro!");
    const double countStartTime = m_state.countStartTime;
    m_clock.advance(3.0);

    m_dialogs.push(okReply()); // QLab shows the refusal
    EXPECT_EQ(perform("chase", chaseArgs("G3", 0.4)), std::nullopt);
    EXPECT_TRUE(m_devices.texts().contains(
        "There are slices that fall outside of 100ms of a bar line. Please fix or remove slices"));
    // The bridge takes G3 as its cue, yet the count's start time, cue and source stay those of
    // G1's GO.
    EXPECT_EQ(m_qlab.uniqueID(), "G3");
    EXPECT_EQ(m_state.countStartTime, countStartTime);
    EXPECT_EQ(m_state.currentCueID, "G1");
    EXPECT_EQ(m_state.requestSource, "QLab");
    EXPECT_TRUE(m_manager.isCounting());
    EXPECT_EQ(counterAfterTick(), "15.3"); // 3 s from the start of bar 14, bars of 2 s
}

// With no GO before it, the count in standby starts and then stops at its first tick at 1.1,
// sending the stop for bar 1, without running any script.
TEST_F(ScriptingCommandsTest, AChaseInStandbyBeforeAnyGoStartsACountThatStopsAtItsFirstTick) {
    setStandby(true);
    perform("chase", chaseArgs("G1", 5.0));
    ASSERT_TRUE(m_manager.isCounting());
    m_manager.timerFired();
    EXPECT_FALSE(m_manager.isCounting());
    EXPECT_EQ(m_manager.barCounter(), "1.1");
    EXPECT_EQ(m_devices.texts(), QStringList({stopMessage(1)}));
    EXPECT_EQ(m_qlabSide.runCount(), 0);
}

// Each command reads standby when it is built, so two commands made either side of the setting's
// change differ.
TEST_F(ScriptingCommandsTest, StandbyIsReadWhenEachChaseIsMade) {
    setStandby(false);
    chaseFromApplescript madeBefore(m_services, chaseArgs("G1", 5.0));
    setStandby(true);
    chaseFromApplescript madeAfter(m_services, chaseArgs("G1", 5.0));
    EXPECT_FALSE(madeBefore.standby());
    EXPECT_TRUE(madeAfter.standby());

    // What the setting says once the command is made no longer changes it.
    madeBefore.performDefaultImplementation();
    EXPECT_FALSE(m_manager.isCounting());
    setStandby(false);
    madeAfter.performDefaultImplementation();
    EXPECT_TRUE(m_manager.isCounting());
}

// The devamp's cueId is only required to be text, not an existing cue. G1 has no slices, so no
// repeat lies ahead and the request stays set while the count passes 14, 15 and 16.
TEST_F(ScriptingCommandsTest, ADevampWithNoRepeatAheadStaysPendingWhileTheCountGoesOn) {
    m_dialogs.push(okReply("14"));
    ASSERT_EQ(perform("run", {}), "Tavro!");
    m_printed.clear();

    EXPECT_EQ(perform("devamp", {{"cueId", "any cue at all"}}), std::nullopt);
    EXPECT_TRUE(m_state.devampRequested);
    EXPECT_TRUE(m_printed.lines().isEmpty());
    EXPECT_EQ(m_qlabSide.runCount(), 4 + 1); // the GO's scripts only (cue, running, slices, last slice; load)

    EXPECT_EQ(counterAfterTick(), "14.1");
    m_clock.advance(2.1);
    EXPECT_EQ(counterAfterTick(), "15.1");
    m_clock.advance(2.0);
    EXPECT_EQ(counterAfterTick(), "16.1");
    EXPECT_TRUE(m_state.devampRequested);
}

// A command name and arguments that are missing a key or give a key the wrong type.
struct IllTypedCase {
    const char* name;
    const char* command;
    QVariantMap args;
};

void PrintTo(const IllTypedCase& c, std::ostream* os) {
    *os << c.name;
}

class ScriptingCommandsIllTypedTest : public ScriptingCommandsTest,
                                      public ::testing::WithParamInterface<IllTypedCase> {};

// Standby is on so that a well-formed late chase would restart the count; here nothing runs,
// counts or is requested, and only the messages are printed.
TEST_P(ScriptingCommandsIllTypedTest, AMissingOrIllTypedArgumentOnlySaysSo) {
    const IllTypedCase& c = GetParam();
    setStandby(true);
    EXPECT_EQ(perform(c.command, c.args), std::nullopt);
    const bool chase = QLatin1String(c.command) == QLatin1String("chase");
    EXPECT_EQ(m_printed.lines(), chase ? QStringList({kChasePrint, kNoCueID}) : QStringList({kNoCueID}));
    EXPECT_EQ(m_qlabSide.runCount(), 0);
    EXPECT_EQ(m_qlab.uniqueID(), "");
    EXPECT_EQ(m_state.countStartTime, 0.0);
    EXPECT_FALSE(m_state.devampRequested);
    EXPECT_FALSE(m_manager.isCounting());
}

// Missing keys, a key in another case, and values of the wrong type: a number or boolean for
// cueId, text of digits for goTime, and a boolean, object path or empty variant for elapsed.
const IllTypedCase kIllTyped[] = {
    {"ChaseWithoutArguments", "chase", {}},
    {"ChaseWithoutGoTime", "chase", {{"cueId", "G1"}, {"elapsed", 0.4}}},
    {"ChaseWithoutElapsed", "chase", {{"cueId", "G1"}, {"goTime", 1.0e9}}},
    {"ChaseWithoutCueId", "chase", {{"goTime", 1.0e9}, {"elapsed", 0.4}}},
    {"ChaseWithTheKeyInAnotherCase", "chase", {{"cueID", "G1"}, {"goTime", 1.0e9}, {"elapsed", 0.4}}},
    {"ChaseCueIdANumber", "chase", {{"cueId", 7}, {"goTime", 1.0e9}, {"elapsed", 0.4}}},
    {"ChaseCueIdABoolean", "chase", {{"cueId", true}, {"goTime", 1.0e9}, {"elapsed", 0.4}}},
    {"ChaseGoTimeAText", "chase", {{"cueId", "G1"}, {"goTime", "1000000000"}, {"elapsed", 0.4}}},
    {"ChaseElapsedABoolean", "chase", {{"cueId", "G1"}, {"goTime", 1.0e9}, {"elapsed", false}}},
    {"ChaseElapsedAnObjectPath",
     "chase",
     {{"cueId", "G1"}, {"goTime", 1.0e9}, {"elapsed", QVariant::fromValue(QDBusObjectPath("/G1"))}}},
    {"ChaseElapsedNoValue", "chase", {{"cueId", "G1"}, {"goTime", 1.0e9}, {"elapsed", QVariant()}}},
    {"DevampWithoutArguments", "devamp", {}},
    {"DevampCueIdANumber", "devamp", {{"cueId", 3.5}}},
    {"DevampCueIdABoolean", "devamp", {{"cueId", true}}},
    {"DevampCueIdAList", "devamp", {{"cueId", QStringList{"G1"}}}},
};

INSTANTIATE_TEST_SUITE_P(Arguments, ScriptingCommandsIllTypedTest, ::testing::ValuesIn(kIllTyped),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
