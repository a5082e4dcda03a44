// The GO through the real bridge scripts against the in-process QLab stand-in: the cue QLab loads
// and starts, the dialogs QLab shows, and what the devices and the count get.
#include "GoFixture.h"

#include <optional>

using namespace tavro;
using namespace tavro::test;
using standin::okReply;

namespace {

// G1 holds a MIDI File cue (bars 1 to 40 at 120, 4/4: bar n starts at 2(n - 1) s) and is selected;
// G2 a Memo cue with the same bar lines over 1000 entries, whose Audio cue carries the slices of
// the test; G5 the same from bar 5.
const char* kShow = R"({ "workspaces": [ { "name": "Show", "selected": ["G1"],
  "cueLists": [ { "name": "Main", "uniqueID": "L1", "cues": [
    { "uniqueID": "G1", "number": "1", "name": "Opening", "type": "Group", "cues": [
        { "uniqueID": "M1", "type": "MIDI File", "fileTarget": "opening.mid", "notes": "", "duration": 80.0 },
        { "uniqueID": "A1", "type": "Audio", "duration": 80.0 } ] },
    { "uniqueID": "G2", "number": "2", "name": "Ballad", "type": "Group", "cues": [
        { "uniqueID": "A2", "type": "Audio", "duration": 4000.0, "sliceMarkers": %1 },
        { "uniqueID": "N2", "type": "Memo", "notes": "1, 120, 4, 4" } ] },
    { "uniqueID": "G5", "number": "5", "name": "Finale", "type": "Group", "cues": [
        { "uniqueID": "A5", "type": "Audio", "duration": 4000.0 },
        { "uniqueID": "N5", "type": "Memo", "notes": "5, 120, 4, 4" } ] } ] } ] } ] })";

// Every test here starts from kShow with no slices on A2, and with opening.mid written into the
// fixture's directory, where G1's MIDI File cue looks for it.
class GoStandInTest : public ::testing::Test, public GoFixtureBase {
protected:
    // QLabSide::StandIn sends the GOs in these tests to m_standIn rather than to scripted answers.
    GoStandInTest() : GoFixtureBase(QLabSide::StandIn) {}

    void SetUp() override {
        // The file must exist before the show loads. Its 40 bars give the 41 bar times that the
        // first test expects in the score.
        ASSERT_TRUE(writeFile(m_dir.filePath(QStringLiteral("opening.mid")), constantMidiFile(40)));
        loadShow(QStringLiteral("[]"));
    }

    void loadShow(const QString& slices) {
        QString error;
        ASSERT_TRUE(
            m_standIn.loadWorkspaceJson(QString::fromUtf8(kShow).arg(slices).toUtf8(), m_dir.path(), &error))
            << error.toStdString();
    }

    standin::StandIn::CueRow row(const QString& uniqueID) const {
        return standin::cueRow(m_standIn, uniqueID);
    }

    // The GO for a remote device's bar on a cue it selected.
    void remoteGo(const QString& cueID, std::int64_t bar) {
        // The remote GO works on whichever cue is selected, so the selection is set first.
        m_qlab.setUniqueID(cueID);
        go(QStringLiteral("Remote"), bar);
    }

    // The message dialogs run on workers: waits until `count` dialogs have been asked in all.
    bool waitForDialogs(qsizetype count) {
        // Counts every request made so far in the test, including those from earlier GOs, and
        // returns what waitUntil returns.
        return waitUntil([&] { return m_dialogs.requests().size() >= count; });
    }
};

TEST_F(GoStandInTest, BarTypedInQLabStartsTheSelectedCueThereAndTheCountFollows) {
    // The dialog's default answer is the last bar triggered.
    m_manager.setLastBarTriggered(7);
    m_dialogs.push(okReply(QStringLiteral("14")));
    go(QStringLiteral("QLab"), 7);

    ASSERT_EQ(m_dialogs.requests().size(), 1);
    EXPECT_EQ(m_dialogs.requests().at(0).text, "Enter bar number.");
    EXPECT_EQ(m_dialogs.requests().at(0).defaultAnswer, "7");
    EXPECT_TRUE(row("G1").running);
    EXPECT_EQ(row("G1").elapsed, 26.0);
    EXPECT_EQ(m_manager.lastBarTriggered(), 14);
    EXPECT_EQ(m_state.scoreBarTimes.size(), 41u);
    // No clock time passes during the GO, so the count starts at the clock's present time.
    EXPECT_EQ(m_state.countStartTime, m_clock.nowUnixSeconds());
    EXPECT_EQ(deviceTexts(), QStringList({"QLAB_SELECTED: G1", "BPB: 4"}));
    EXPECT_EQ(m_qlab.uniqueID(), "G1");
    ASSERT_TRUE(m_manager.isCounting());

    // Three seconds on, QLab plays bar 15 halfway: its third beat.
    m_clock.advance(3.0);
    // 26 + 3 = 29 s, which is 1 s into bar 15 (bar 15 starts at 28 s). At 0.5 s a beat, two beats
    // have passed, so this is beat 3.
    EXPECT_EQ(row("G1").elapsed, 29.0);
    EXPECT_EQ(m_manager.updateBarCount(), QStringLiteral("15.3"));
}

// A chase picks up a cue QLab is already playing: there is no dialog and no load, and the count
// runs from when the cue started, not from the GO.
TEST_F(GoStandInTest, ChaseFollowsThePlayingCueWithoutLoadingIt) {
    m_standIn.start(QStringLiteral("G2"));
    m_state.countStartTime = m_clock.nowUnixSeconds(); // as the chase command sets it
    // Half a second of playing before the chase comes in.
    m_clock.advance(0.5);
    m_qlab.setUniqueID(QStringLiteral("G2"));
    go(QStringLiteral("Chase"), 7);

    EXPECT_TRUE(m_dialogs.requests().isEmpty()) << "neither the bar nor the elapsed time is asked";
    EXPECT_TRUE(row("G2").running);
    EXPECT_EQ(row("G2").elapsed, 0.5) << "still playing from where QLab started it";
    // The count start stays at the time set above, which is now half a second ago.
    EXPECT_EQ(m_state.countStartTime, m_clock.nowUnixSeconds() - 0.5);
    // With no slices the first bar that plays is bar 1, whatever bar the chase named.
    EXPECT_EQ(m_state.requestedBar, 1);
    EXPECT_EQ(m_state.currentBarIndex, 0);
    EXPECT_EQ(deviceTexts(), QStringList({"QLAB_SELECTED: G2", "BPB: 4"}));
    EXPECT_TRUE(m_manager.isCounting());
}

// A slice at 8 s played zero times skips bars 1 to 4, so the count begins at bar 5 while the last
// bar triggered stays 1.
TEST_F(GoStandInTest, ChaseStartsAtTheFirstBarThatPlays) {
    loadShow(QStringLiteral("[[8.0, 0]]")); // bars 1 to 4 never play
    m_standIn.start(QStringLiteral("G2"));
    m_qlab.setUniqueID(QStringLiteral("G2"));
    go(QStringLiteral("Chase"), 1);

    EXPECT_EQ(m_state.requestedBar, 5);
    EXPECT_EQ(m_state.currentBarIndex, 0);
    EXPECT_EQ(m_manager.lastBarTriggered(), 1);
    EXPECT_TRUE(m_manager.isCounting());
}

// One remote GO on G2 or G5. Either it starts the cue at loadedAt with the count at entry index,
// or it refuses with refusal and loads nothing.
struct RemoteBarCase {
    const char* label;
    const char* cue;
    const char* slices;
    std::int64_t bar;
    std::optional<double> loadedAt; // the GO starts the cue there
    // The expected playback entry index of the bar, checked only when the GO starts.
    std::int64_t index;
    const char* refusal; // otherwise the GO refuses with this text
};

// Lets gtest name a failing case by its label.
void PrintTo(const RemoteBarCase& c, std::ostream* os) {
    *os << c.label;
}

class RemoteBarTest : public GoStandInTest, public ::testing::WithParamInterface<RemoteBarCase> {};

// A refusal's text reaches the devices, the console and a dialog titled "Tavro". The cue's elapsed
// time stays zero because the cue was never loaded.
TEST_P(RemoteBarTest, StartsAtTheBarsFirstPlayingOrRefuses) {
    const RemoteBarCase& c = GetParam();
    loadShow(QString::fromUtf8(c.slices));
    // A started GO shows no dialog, so an OK reply is queued only for a refusal.
    if (!c.loadedAt)
        m_dialogs.push(okReply());
    remoteGo(QString::fromUtf8(c.cue), c.bar);

    if (c.loadedAt) {
        EXPECT_TRUE(row(c.cue).running);
        EXPECT_EQ(row(c.cue).elapsed, *c.loadedAt);
        EXPECT_EQ(m_state.currentBarIndex, c.index);
        // The bar's start in the playback is the time the cue was loaded at.
        EXPECT_EQ(m_state.startBarTime, *c.loadedAt);
        EXPECT_TRUE(m_manager.isCounting());
        EXPECT_TRUE(m_dialogs.requests().isEmpty());
        return;
    }
    const QString refusal = QString::fromUtf8(c.refusal);
    EXPECT_FALSE(row(c.cue).running);
    EXPECT_EQ(row(c.cue).elapsed, 0.0) << "not loaded";
    EXPECT_FALSE(m_manager.isCounting());
    EXPECT_EQ(deviceTexts(), QStringList{refusal});
    // The dialog runs on a worker, so the test waits for it before reading it.
    ASSERT_TRUE(waitForDialogs(1));
    EXPECT_EQ(m_dialogs.requests().at(0).text, refusal);
    EXPECT_EQ(m_dialogs.requests().at(0).title, "Tavro");
    EXPECT_EQ(consoleText(), refusal + '\n');
}

// Bar n of G2 sits at 2(n - 1) s and bar n of G5 at 2(n - 5) s. The range text ends at first bar +
// 1000. That closing bar is out of range, and the bar before it, the score's last entry, is not
// found. With [[8.0, 2]] bars 1 to 4 play twice, so bar 6 is entry 9 (four bars, the same four
// again, then bar 5) and plays at 9 × 2 = 18 s. Bar 3 is taken on its first time round, as entry 2
// at 4 s.
INSTANTIATE_TEST_SUITE_P(
    Bars, RemoteBarTest,
    ::testing::Values(
        RemoteBarCase{
            "ScoresLastEntry", "G2", "[]", 1000, std::nullopt, 0,
            "Bar number 1000 not found. Check slices and offset? Bar needs to be between 1 and 1001"},
        RemoteBarCase{"InASectionThatNeverPlays", "G2", "[[8.0, 0]]", 2, std::nullopt, 0,
                      "Bar number 2 not found. Check slices and offset? Bar needs to be between 1 and 1001"},
        // Bars 1 to 4 play twice, 8 s each time round.
        RemoteBarCase{"InsideARepeat", "G2", "[[8.0, 2]]", 3, 4.0, 2, ""},
        RemoteBarCase{"AfterARepeat", "G2", "[[8.0, 2]]", 6, 18.0, 9, ""},
        RemoteBarCase{"BeforeFirstBar5", "G5", "[]", 4, std::nullopt, 0,
                      "The bar number is out of range. Bar needs to be between 5 and 1005"},
        RemoteBarCase{"FirstBar5", "G5", "[]", 5, 0.0, 0, ""},
        RemoteBarCase{"LastBarThatPlaysFromBar5", "G5", "[]", 1003, 1996.0, 998, ""},
        RemoteBarCase{
            "ClosingEntryFromBar5", "G5", "[]", 1004, std::nullopt, 0,
            "Bar number 1004 not found. Check slices and offset? Bar needs to be between 5 and 1005"},
        RemoteBarCase{"PastTheScoreFromBar5", "G5", "[]", 1005, std::nullopt, 0,
                      "The bar number is out of range. Bar needs to be between 5 and 1005"}),
    [](const auto& info) { return std::string(info.param.label); });

// With the standby setting the cue is loaded at bar 3 (2 × 2 = 4 s) but not started, yet the count
// and the device messages go ahead as for a started cue.
TEST_F(GoStandInTest, StandbyLoadsWithoutStartingYetTheCountStarts) {
    m_settings.setValue(QStringLiteral("standby"), true);
    remoteGo(QStringLiteral("G2"), 3);

    EXPECT_FALSE(row("G2").running);
    EXPECT_EQ(row("G2").elapsed, 4.0);
    EXPECT_EQ(m_state.countStartTime, m_clock.nowUnixSeconds());
    EXPECT_EQ(deviceTexts(), QStringList({"QLAB_SELECTED: G2", "BPB: 4"}));
    EXPECT_TRUE(m_manager.isCounting());
}

// Two GOs for bar 2000, beyond G2's range, give two dialogs, two device texts and two console
// lines.
TEST_F(GoStandInTest, EachRefusalIsShownAndSentAgain) {
    const QString refusal =
        QStringLiteral("The bar number is out of range. Bar needs to be between 1 and 1001");
    // One OK for each refusal's dialog.
    m_dialogs.push(okReply());
    m_dialogs.push(okReply());
    remoteGo(QStringLiteral("G2"), 2000);
    remoteGo(QStringLiteral("G2"), 2000);

    ASSERT_TRUE(waitForDialogs(2));
    EXPECT_EQ(m_dialogs.requests().at(0).text, refusal);
    EXPECT_EQ(m_dialogs.requests().at(1).text, refusal);
    EXPECT_EQ(deviceTexts(), QStringList({refusal, refusal}));
    EXPECT_EQ(consoleText(), refusal + '\n' + refusal + '\n');
}

// G2 has played for 5 s when the remote GO comes, so QLab first shows a dialog of its own with the
// elapsed time and then the refusal. The cue keeps playing and no count starts.
TEST_F(GoStandInTest, CueThatPlaysIsRefusedAfterQLabShowsItsElapsedTime) {
    m_standIn.start(QStringLiteral("G2"));
    m_clock.advance(5.0);
    m_dialogs.push(okReply()); // the elapsed seconds
    m_dialogs.push(okReply()); // the refusal
    remoteGo(QStringLiteral("G2"), 3);

    ASSERT_TRUE(waitForDialogs(2));
    // The first dialog is QLab's own, not the Tavro-titled refusal.
    EXPECT_NE(m_dialogs.requests().at(0).title, "Tavro");
    EXPECT_EQ(m_dialogs.requests().at(1).text,
              "The cue is already running. Please stop the cue and try again");
    EXPECT_TRUE(row("G2").running);
    EXPECT_EQ(row("G2").elapsed, 5.0) << "left playing";
    EXPECT_FALSE(m_manager.isCounting());
}

} // namespace
