// The bridge's requests run in the in-process QLab stand-in: the scripts
// themselves do what the requests promise against a workspace, and the Script
// cues they write run in it as well.
#include "qlab/QLabIntegration.h"

#include "BridgeFakes.h"
#include "base/AppConsole.h"
#include "base/Printer.h"
#include "base/Settings.h"
#include "qlab5-standin/StandIn.h"
#include "tests/standin/StandInHarness.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace tavro;
using standin::cancelReply;
using standin::okReply;

namespace {

// A JSON string literal for the value.
QByteArray jsonText(const QString& value) {
    // Serialises the value as a one-element compact JSON array and strips the brackets, which
    // leaves the quoted and escaped string literal. For example, a"b becomes ["a\"b"], and the
    // result is "a\"b".
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// Music cues of every kind the cue information script tells apart, and the main
// cue.
const char* kShow = R"({ "workspaces": [ { "name": "Show", "selected": [],
  "cueLists": [ { "name": "Main", "uniqueID": "L1", "cues": [
    { "uniqueID": "MIDI", "number": "1", "name": "Opening", "type": "Group", "duration": 120.0, "cues": [
        { "uniqueID": "MIDI-a", "type": "Audio", "duration": 120.0 },
        { "uniqueID": "MIDI-f", "type": "MIDI File", "fileTarget": "music/opening.mid", "notes": "17", "duration": 120.0 } ] },
    { "uniqueID": "MIDI0", "type": "Group", "duration": 60.0, "cues": [
        { "uniqueID": "MIDI0-f", "type": "MIDI File", "fileTarget": "/scores/second, part.mid", "notes": "", "duration": 60.0 } ] },
    { "uniqueID": "MEMO", "type": "Group", "duration": 90.0, "cues": [
        { "uniqueID": "MEMO-a", "type": "Audio", "duration": 90.0, "sliceMarkers": [[8.0, 2], [4.0, 3]], "lastSlicePlayCount": 4 },
        { "uniqueID": "MEMO-n", "type": "Memo", "notes": "5, 120, 4, 4" },
        { "uniqueID": "MEMO-f", "type": "MIDI File", "fileTarget": "music/later.mid", "notes": "9" } ] },
    { "uniqueID": "MEMO3", "type": "Group", "cues": [ { "uniqueID": "MEMO3-n", "type": "Memo", "notes": "5, 120, 4" } ] },
    { "uniqueID": "MEMO5", "type": "Group", "cues": [ { "uniqueID": "MEMO5-n", "type": "Memo", "notes": "5, 120, 4, 4, 1" } ] },
    { "uniqueID": "MEMO-BLANK", "type": "Group", "cues": [ { "uniqueID": "MEMO-BLANK-n", "type": "Memo", "notes": ", 96, 3, 8" } ] },
    { "uniqueID": "NOMUSIC", "type": "Group", "cues": [ { "uniqueID": "NOMUSIC-a", "type": "Audio", "duration": 5.0 } ] },
    { "uniqueID": "AUDIO", "type": "Audio", "duration": 5.0 },
    { "uniqueID": "X1", "number": "Tavro", "name": "Tavro", "type": "Script",
      "scriptSource": "tell application \"Tavro\" to run Tavro" } ] } ] } ] })";

class BridgeStandInTest : public ::testing::Test {
protected:
    // Every test starts from kShow; tests that call load again replace that workspace.
    void SetUp() override { load(kShow); }

    // The "/show" path is the workspace's location: relative file targets resolve against it, so
    // music/opening.mid is reported as /show/music/opening.mid. A fatal assertion here only
    // returns from this helper; the calling test carries on.
    void load(const QByteArray& json) {
        QString error;
        ASSERT_TRUE(m_standIn.loadWorkspaceJson(json, QStringLiteral("/show"), &error))
            << error.toStdString();
    }

    // Runs pending events before reading, so anything the console receives through the event loop
    // is already in its log.
    QString consoleText() {
        QCoreApplication::processEvents();
        return m_console.logText();
    }

    // The rows are kept in m_rows so the returned pointer stays valid after this call returns. It
    // is only good until the next call to row(), which re-reads them. An absent ID gives nullptr.
    const standin::StandIn::CueRow* row(const QString& uniqueID) {
        m_rows = m_standIn.cueRows();
        for (const auto& r : m_rows)
            if (r.uniqueID == uniqueID)
                return &r;
        return nullptr;
    }

    // Collects, in row order, the IDs of every cue whose number equals the given one exactly. The
    // tests use it to count cues numbered "Tavro".
    QStringList numbered(const QString& number) {
        QStringList ids;
        for (const auto& r : m_standIn.cueRows())
            if (r.number == number)
                ids.append(r.uniqueID);
        return ids;
    }

    // The message dialogs run on workers: waits for the nth to have been asked.
    bool waitForDialogs(qsizetype count) {
        // False means waitUntil gave up before that many dialogs had been requested.
        return waitUntil([&] { return m_dialogs.requests().size() >= count; });
    }

    // Temporary directory holding the settings file, and the marker file for the hostile-value
    // tests.
    QTemporaryDir m_dir;
    Settings m_settings{m_dir.filePath("settings.ini")};
    // Time moves only when a test calls advance, so elapsed and loaded-time checks get exact
    // values.
    ManualClock m_clock;
    // Replies are pushed before the request that consumes them; each request's text, title,
    // buttons and other fields are recorded.
    standin::ScriptedResponder m_dialogs;
    standin::FakeTavroLink m_tavro;
    standin::StandIn m_standIn{m_dialogs, m_tavro, m_clock};
    FakeRunningApplications m_running;
    AppConsole m_console;
    RecordingBroadcaster m_broadcaster;
    // Collects the lines the bridge prints; the tests read failure reports from it by their fixed
    // prefixes.
    PrintCapture m_printed;
    QList<standin::StandIn::CueRow> m_rows;
    QLabIntegration m_qlab{m_standIn, m_running, m_console, m_broadcaster, m_settings};
};

// ---- checkQLabStatus

TEST_F(BridgeStandInTest, StatusFollowsTheWorkspace) {
    // kShow has a Script cue numbered exactly "Tavro". A Group numbered "Tavro 2" only counts as
    // an open workspace, and an empty workspace list counts as no workspace.
    EXPECT_EQ(m_qlab.checkQLabStatus(), QLabState::runningWithTavroCue);
    load(
        R"({ "workspaces": [ { "name": "Empty", "cueLists": [ { "name": "Main", "uniqueID": "L1", "cues": [
        { "uniqueID": "G", "number": "Tavro 2", "type": "Group" } ] } ] } ] })");
    EXPECT_EQ(m_qlab.checkQLabStatus(), QLabState::runningWithWorkspace);
    load(R"({ "workspaces": [] })");
    EXPECT_EQ(m_qlab.checkQLabStatus(), QLabState::runningNoWorkspace);
}

// ---- getFilesAndStartBar without a dialog for the bar

struct CueInfoCase {
    // Used as the generated test name.
    const char* label;
    // Where the start bar comes from: "Chase" uses the cue's first bar, "Remote" uses remoteBar,
    // and "QLab" asks in a dialog (tested separately).
    const char* source;
    const char* cueID;
    std::int64_t remoteBar;
    // Expected reply: the file or memo values, then the start bar, the first bar and the cue ID,
    // all joined by commas.
    const char* result;
    const char* shownInQLab; // the reply shown as a message, or empty
};

class CueInfoReplyTest : public BridgeStandInTest, public ::testing::WithParamInterface<CueInfoCase> {};

// The first argument, 7, is what the bar dialog would offer as its default. None of these cases
// reach that dialog.
TEST_P(CueInfoReplyTest, ReplyForTheCue) {
    const QString shown = QString::fromUtf8(GetParam().shownInQLab);
    // An OK reply is queued only when a message dialog is expected to answer it.
    if (!shown.isEmpty())
        m_dialogs.push(okReply());
    EXPECT_EQ(m_qlab.getFilesAndStartBar(7, GetParam().source, GetParam().remoteBar, GetParam().cueID),
              QString::fromUtf8(GetParam().result));
    if (shown.isEmpty()) {
        EXPECT_TRUE(m_dialogs.requests().isEmpty());
        EXPECT_TRUE(m_broadcaster.texts().isEmpty());
    } else {
        // The only dialog is the message: an unusable cue is reported before any
        // bar is asked.
        ASSERT_TRUE(waitForDialogs(1));
        // Exactly one request proves the error was shown without a bar dialog being asked first.
        EXPECT_EQ(m_dialogs.requests().size(), 1);
        EXPECT_EQ(m_dialogs.requests().at(0).text, shown);
        EXPECT_EQ(m_dialogs.requests().at(0).title, "Tavro");
        // The same message is also broadcast, word for word.
        EXPECT_EQ(m_broadcaster.texts(), QStringList{shown});
    }
    // Errors reported by message dialog print nothing.
    EXPECT_TRUE(m_printed.lines().isEmpty());
}

// Memo notes must hold exactly four comma-separated values; the three-value and five-value cases
// both get this message.
const char* kMemoFormat = "ERROR: Please make the notes of the memo cue in the format 'first bar of "
                          "the score, tempo, numerator, denominator'";

// Traces: MIDI through Chase gives start bar 17 and first bar 17 from its notes. MIDI0 through
// Remote keeps bar 42, an empty-notes first bar of 1, and the absolute path with its comma. A
// memo's values are re-joined with their leading spaces kept, hence the double spaces, and its
// first value is the first bar. A Remote bar of -2 replaces that first value. A blank first value
// becomes 1.
INSTANTIATE_TEST_SUITE_P(
    Cues, CueInfoReplyTest,
    ::testing::Values(
        CueInfoCase{"midiNotesAreTheFirstBar", "Chase", "MIDI", 0, "/show/music/opening.mid, 17, 17, MIDI",
                    ""},
        CueInfoCase{"emptyMidiNotesGiveBarOne", "Remote", "MIDI0", 42,
                    "/scores/second, part.mid, 42, 1, MIDI0", ""},
        CueInfoCase{"memoBeforeMidiFileWins", "Chase", "MEMO", 0, "5,  120,  4,  4, 5, MEMO", ""},
        CueInfoCase{"remoteBarOnMemo", "Remote", "MEMO", -2, "-2,  120,  4,  4, 5, MEMO", ""},
        CueInfoCase{"emptyMemoFirstValueIsOne", "Chase", "MEMO-BLANK", 0, "1,  96,  3,  8, 1, MEMO-BLANK",
                    ""},
        CueInfoCase{"noCueWithTheID", "Remote", "NOPE", 1, "Script failed", "ERROR: no cue selected"},
        CueInfoCase{"emptyID", "Chase", "", 1, "Script failed", "ERROR: no cue selected"},
        CueInfoCase{"notAGroup", "Chase", "AUDIO", 1, "Script failed", "ERROR: Selected cue is not a group"},
        CueInfoCase{"groupWithoutMusic", "Remote", "NOMUSIC", 1, "Script failed",
                    "ERROR: Cannot find MIDI File or Memo Cue in the Group"},
        CueInfoCase{"threeMemoValues", "Chase", "MEMO3", 1, "Script failed", kMemoFormat},
        CueInfoCase{"fiveMemoValues", "Remote", "MEMO5", 1, "Script failed", kMemoFormat}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- getFilesAndStartBar with QLab's selection and the bar dialog

TEST_F(BridgeStandInTest, BarDialogAsksWithTheLastBarAndItsFixedLook) {
    // With source "QLab", the selection (MIDI) decides the cue; the cueID "MEMO" and remote bar 99
    // are ignored. The typed "12" is the start bar, and 17 still comes from the notes.
    m_standIn.select("MIDI");
    m_dialogs.push(okReply("12"));
    EXPECT_EQ(m_qlab.getFilesAndStartBar(7, "QLab", 99, "MEMO"), "/show/music/opening.mid, 12, 17, MIDI");
    ASSERT_EQ(m_dialogs.requests().size(), 1);
    const standin::DialogRequest& bar = m_dialogs.requests().at(0);
    EXPECT_EQ(bar.text, "Enter bar number.");
    // The default answer is the first argument, 7, as text.
    EXPECT_EQ(bar.defaultAnswer, "7");
    EXPECT_EQ(bar.title, "Drevaline Sound Design");
    EXPECT_EQ(bar.icon, 1);
    EXPECT_EQ(bar.buttons, QStringList({"Cancel", "OK"}));
    EXPECT_EQ(bar.defaultButton, "OK");
    EXPECT_EQ(bar.cancelButton, "Cancel");
    EXPECT_EQ(bar.timeoutSeconds, 1000.0);
}

TEST_F(BridgeStandInTest, TypedBarIsTakenAsTyped) {
    // The typed text goes in unparsed and untrimmed, leading space and letter included, in place
    // of the memo's first value.
    m_standIn.select("MEMO");
    m_dialogs.push(okReply(" 3a"));
    EXPECT_EQ(m_qlab.getFilesAndStartBar(1, "QLab", 0, ""), " 3a,  120,  4,  4, 5, MEMO");
}

TEST_F(BridgeStandInTest, CancelledBarDialogIsAnErrorAndShowsNothing) {
    m_standIn.select("MIDI");
    m_dialogs.push(cancelReply());
    // A cancelled bar dialog gives "Error" plus one printed line. The test checks that the line
    // has a non-empty message after the fixed prefix, and that no message dialog or broadcast
    // follows.
    EXPECT_EQ(m_qlab.getFilesAndStartBar(1, "QLab", 0, ""), "Error");
    ASSERT_EQ(m_printed.lines().size(), 1);
    EXPECT_TRUE(m_printed.lines().at(0).startsWith("AppleScript error from Get Files and Start Bar: "));
    EXPECT_GT(m_printed.lines().at(0).size(),
              QStringLiteral("AppleScript error from Get Files and Start Bar: ").size());
    EXPECT_EQ(m_dialogs.requests().size(), 1);
    EXPECT_TRUE(m_broadcaster.texts().isEmpty());
}

TEST_F(BridgeStandInTest, NothingSelectedInQLab) {
    // With nothing selected, the queued OK answers the error message. That message opens on a
    // worker, hence the wait.
    m_dialogs.push(okReply());
    EXPECT_EQ(m_qlab.getFilesAndStartBar(1, "QLab", 0, ""), "Script failed");
    ASSERT_TRUE(waitForDialogs(1));
    EXPECT_EQ(m_dialogs.requests().at(0).text, "ERROR: no cue selected");
}

TEST_F(BridgeStandInTest, UnknownSourceTakesTheSelectionAndFails) {
    // Any source other than Chase, Remote or QLab fails with a printed error and asks no dialog,
    // even though a cue is selected and an ID is given.
    m_standIn.select("MIDI");
    EXPECT_EQ(m_qlab.getFilesAndStartBar(1, "Elsewhere", 0, "MIDI"), "Error");
    ASSERT_EQ(m_printed.lines().size(), 1);
    EXPECT_TRUE(m_printed.lines().at(0).startsWith("AppleScript error from Get Files and Start Bar: "));
    EXPECT_TRUE(m_dialogs.requests().isEmpty());
}

// ---- playback queries and load-and-start

TEST_F(BridgeStandInTest, UnknownOrEmptyCueIDs) {
    // Both an unknown ID and an empty one are tried; the printed lines are cleared per pass so
    // each pass's lines can be counted alone.
    for (const QString& id : {QStringLiteral("NOPE"), QString()}) {
        m_printed.clear();
        EXPECT_FALSE(m_qlab.isCueRunning(id));
        EXPECT_FALSE(m_qlab.isLoadedToTime(id));
        EXPECT_TRUE(m_printed.lines().isEmpty());

        // For the pair of slice calls, the ID is printed once and two failures follow, both
        // labelled getSliceInfo, even the one from getLastSlicePlayCount. The play count then
        // falls back to 1, and the load call adds a fourth line.
        EXPECT_TRUE(m_qlab.getSliceInfo(id).empty());
        EXPECT_EQ(m_qlab.getLastSlicePlayCount(id), 1);
        m_qlab.sendLoadTimeAndStart(id, 2.0);
        const QStringList lines = m_printed.lines();
        ASSERT_EQ(lines.size(), 4);
        EXPECT_EQ(lines[0], id);
        EXPECT_TRUE(lines[1].startsWith("AppleScript error from getSliceInfo: "));
        EXPECT_TRUE(lines[2].startsWith("AppleScript error from getSliceInfo: "));
        EXPECT_TRUE(lines[3].startsWith("AppleScript error from Send Load Time and Start Qlab: "));
    }
    EXPECT_TRUE(m_dialogs.requests().isEmpty());
}

TEST_F(BridgeStandInTest, SliceMarkersAndLastPlayCountOfTheFirstAudioChild) {
    // The markers come from MEMO's first Audio child, MEMO-a, in the order the workspace stores
    // them (8.0 before 4.0, not sorted). The count is its lastSlicePlayCount of 4.
    EXPECT_EQ(m_qlab.getSliceInfo("MEMO"), (std::vector<SliceMarker>{{8.0, 2}, {4.0, 3}}));
    EXPECT_EQ(m_qlab.getLastSlicePlayCount("MEMO"), 4);
    // An Audio cue without markers: nothing, and no error.
    EXPECT_TRUE(m_qlab.getSliceInfo("MIDI").empty());
    EXPECT_EQ(m_qlab.getLastSlicePlayCount("MIDI"), 1);
    // Only the IDs are printed, one per getSliceInfo and getLastSlicePlayCount pair: an Audio
    // child without markers is not an error.
    EXPECT_EQ(m_printed.lines(), QStringList({"MEMO", "MIDI"}));
}

TEST_F(BridgeStandInTest, GroupWithoutAudioChildHasNoSlices) {
    // MIDI0 holds only a MIDI File cue. With no Audio child, both calls fail and print the
    // getSliceInfo error after the ID, and the count falls back to 1.
    EXPECT_TRUE(m_qlab.getSliceInfo("MIDI0").empty());
    EXPECT_EQ(m_qlab.getLastSlicePlayCount("MIDI0"), 1);
    const QStringList lines = m_printed.lines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], "MIDI0");
    EXPECT_TRUE(lines[1].startsWith("AppleScript error from getSliceInfo: "));
    EXPECT_TRUE(lines[2].startsWith("AppleScript error from getSliceInfo: "));
}

TEST_F(BridgeStandInTest, LoadAndStartPlaysFromTheBarTime) {
    // With no standby and no pre-wait in the settings, the cue is loaded to 12.5 and started at
    // once; the other groups are left stopped.
    m_qlab.sendLoadTimeAndStart("MIDI", 12.5);
    EXPECT_TRUE(m_qlab.isCueRunning("MIDI"));
    ASSERT_NE(row("MIDI"), nullptr);
    EXPECT_EQ(row("MIDI")->elapsed, 12.5);
    EXPECT_FALSE(m_qlab.isCueRunning("MEMO"));
    EXPECT_TRUE(m_printed.lines().isEmpty());
}

TEST_F(BridgeStandInTest, StandbyLoadsWithoutStarting) {
    m_settings.setValue(SettingsKey::kStandby, true);
    m_settings.setValue(SettingsKey::kPreWait,
                        30.0); // never waited for on standby
    m_qlab.sendLoadTimeAndStart("MIDI", 12.5);
    EXPECT_FALSE(m_qlab.isCueRunning("MIDI"));
    // Starting by hand afterwards shows the cue had been loaded to 12.5 while standby kept it from
    // starting.
    m_standIn.start("MIDI");
    EXPECT_EQ(row("MIDI")->elapsed, 12.5);
}

TEST_F(BridgeStandInTest, PreWaitDelaysTheStart) {
    // The call returns with the cue already running, so the pre-wait delay happens inside the
    // call, before the start.
    m_settings.setValue(SettingsKey::kPreWait, 0.05);
    m_qlab.sendLoadTimeAndStart("MIDI", 3.0);
    EXPECT_TRUE(m_qlab.isCueRunning("MIDI"));
}

TEST_F(BridgeStandInTest, ABarTimeThatIsNoNumberAsksWhetherTavroRuns) {
    // A NaN bar time is never loaded. Instead a dialog, answered by the queued OK, asks whether
    // the app is running, and nothing is printed.
    m_dialogs.push(okReply());
    m_qlab.sendLoadTimeAndStart("MIDI", std::nan(""));
    ASSERT_EQ(m_dialogs.requests().size(), 1);
    EXPECT_EQ(m_dialogs.requests().at(0).text, "There has been an error. Is Tavro Running?");
    EXPECT_FALSE(m_qlab.isCueRunning("MIDI"));
    EXPECT_TRUE(m_printed.lines().isEmpty());
}

// The cue is loaded before the pre-wait is read: a pre-wait that is no number fails the run after the load.
TEST_F(BridgeStandInTest, APreWaitThatIsNoNumberFailsOnlyAfterTheLoad) {
    // Infinity is the pre-wait here: the load succeeds, then the start step fails with one printed
    // line.
    m_settings.setValue(SettingsKey::kPreWait, std::numeric_limits<double>::infinity());
    m_qlab.sendLoadTimeAndStart("MIDI", 12.5);
    EXPECT_FALSE(m_qlab.isCueRunning("MIDI"));
    ASSERT_EQ(m_printed.lines().size(), 1);
    EXPECT_TRUE(m_printed.lines().at(0).startsWith("AppleScript error from Send Load Time and Start Qlab: "));
    // Starting by hand shows the load to 12.5 had already taken effect before the failure.
    m_standIn.start("MIDI");
    EXPECT_EQ(row("MIDI")->elapsed, 12.5);

    // On standby the pre-wait is never read.
    m_printed.clear();
    m_settings.setValue(SettingsKey::kStandby, true);
    // The infinite pre-wait is still set, yet nothing is printed, because standby skips the step
    // that reads it.
    m_qlab.sendLoadTimeAndStart("MEMO", 4.0);
    EXPECT_TRUE(m_printed.lines().isEmpty());
    m_standIn.start("MEMO");
    EXPECT_EQ(row("MEMO")->elapsed, 4.0);
}

TEST_F(BridgeStandInTest, LoadedToTimeNeedsMoreThanOneSecond) {
    // Each check shows a dialog, answered by the queued OK, whose text is the time since the load.
    // After 1.0 s that is not more than a second, so false; after a further 0.25 s it is 1.25, so
    // true. Each successful check prints its result.
    m_qlab.sendLoadTimeAndStart("MIDI", 0.0);
    m_clock.advance(1.0);
    m_dialogs.push(okReply());
    EXPECT_FALSE(m_qlab.isLoadedToTime("MIDI"));
    m_clock.advance(0.25);
    m_dialogs.push(okReply());
    EXPECT_TRUE(m_qlab.isLoadedToTime("MIDI"));
    ASSERT_EQ(m_dialogs.requests().size(), 2);
    EXPECT_EQ(m_dialogs.requests().at(1).text.toDouble(), 1.25);
    EXPECT_EQ(m_printed.lines(), QStringList({"return of applescript is loaded to time?:  false",
                                              "return of applescript is loaded to time?:  true"}));

    // Cancelling that dialog makes the check false without printing a result line.
    m_dialogs.push(cancelReply());
    EXPECT_FALSE(m_qlab.isLoadedToTime("MIDI"));
    EXPECT_EQ(m_printed.lines().size(), 2);
}

// ---- messages

TEST_F(BridgeStandInTest, MessagesShowAsWrittenEachInItsOwnDialog) {
    const QString message = QStringLiteral("Bar \"12\" isn't in C:\\score\nTry again");
    // Holding keeps both dialogs open; seeing two showing at once proves the second call did not
    // wait for the first to close.
    m_dialogs.hold();
    m_qlab.displayQLabMessage(message);
    m_qlab.displayQLabMessage("");
    ASSERT_TRUE(m_dialogs.waitForShowing(2)); // both open at once
    // One message is confirmed and the other cancelled; only the cancel yields a printed error,
    // hence the wait for exactly one line.
    m_dialogs.push(okReply());
    m_dialogs.push(cancelReply());
    m_dialogs.release();
    ASSERT_TRUE(waitUntil([&] { return m_printed.lines().size() == 1; }));

    QStringList texts;
    for (const auto& request : m_dialogs.requests()) {
        texts.append(request.text);
        EXPECT_EQ(request.title, "Tavro");
        EXPECT_FALSE(request.defaultAnswer.has_value());
        EXPECT_FALSE(request.icon.has_value());
    }
    // The dialogs run on workers, so their order is not fixed; sorting makes the comparison
    // independent of it.
    texts.sort();
    EXPECT_EQ(texts, QStringList({"", message}));
    EXPECT_TRUE(m_printed.lines().at(0).startsWith("AppleScript error from display qlab message: "));
    EXPECT_EQ(consoleText(), message + "\n\n");
}

// ---- the music cue list and panic

// Validity rules: a MIDI File child, or both an Audio and a Memo child; nested
// cues are not looked at.
const char* kCueListShow = R"({ "workspaces": [ { "name": "Show",
  "cueLists": [ { "name": "Main", "uniqueID": "L1", "cues": [
    { "uniqueID": "V-MIDI", "name": "Say \"Hi\" / Grüße", "type": "Group", "duration": 60.0, "cues": [
        { "uniqueID": "a1", "type": "Audio" }, { "uniqueID": "f1", "type": "MIDI File", "fileTarget": "a.mid" } ] },
    { "uniqueID": "MEMO-ONLY", "name": "m", "type": "Group", "cues": [ { "uniqueID": "n2", "type": "Memo" } ] },
    { "uniqueID": "V-AM", "name": "Audio and memo", "type": "Group", "duration": 60.0, "cues": [
        { "uniqueID": "n3", "type": "Memo" }, { "uniqueID": "a3", "type": "Audio" } ] },
    { "uniqueID": "AUDIO-ONLY", "name": "a", "type": "Group", "cues": [ { "uniqueID": "a4", "type": "Audio" } ] },
    { "uniqueID": "OUTER", "name": "outer", "type": "Group", "cues": [
        { "uniqueID": "INNER", "name": "inner", "type": "Group", "duration": 60.0, "cues": [
            { "uniqueID": "f5", "type": "MIDI File", "fileTarget": "b.mid" } ] } ] },
    { "uniqueID": "LOOSE", "name": "loose", "type": "MIDI File", "fileTarget": "c.mid" },
    { "uniqueID": "X1", "number": "Tavro", "type": "Script" } ] } ] } ] })";

TEST_F(BridgeStandInTest, ValidMusicCuesAreListedInWorkspaceOrder) {
    // V-MIDI has a MIDI File child and V-AM has Audio plus Memo. INNER qualifies on its own MIDI
    // File child. OUTER's only child is a group, so OUTER is rejected. MEMO-ONLY and AUDIO-ONLY
    // each lack a partner, and LOOSE is not a group.
    load(kCueListShow);
    m_qlab.getValidGroupCues("CueLst");
    EXPECT_EQ(
        m_qlab.validGroupCues(),
        (CueInfoList{{"V-MIDI", "Say \"Hi\" / Grüße"}, {"V-AM", "Audio and memo"}, {"INNER", "inner"}}));
    EXPECT_TRUE(m_broadcaster.texts().isEmpty());

    // "CueLst" only stores the list. "Network" also broadcasts it as GROUP_CUES JSON, where the
    // quote and slash come out escaped and the non-ASCII letters stay as they are.
    m_qlab.getValidGroupCues("Network");
    EXPECT_EQ(m_broadcaster.texts(),
              QStringList{
                  QStringLiteral(R"(GROUP_CUES: [{"id":"V-MIDI","name":"Say \"Hi\" \/ Grüße"},)"
                                 R"({"id":"V-AM","name":"Audio and memo"},{"id":"INNER","name":"inner"}])")});
    EXPECT_TRUE(m_printed.lines().isEmpty());
}

TEST_F(BridgeStandInTest, ListingNeedsTheTavroCueAndKeepsTheListWhenNoneIsValid) {
    load(kCueListShow);
    m_qlab.getValidGroupCues("CueLst");
    const CueInfoList stored = m_qlab.validGroupCues();

    // Without a Tavro cue, the request neither broadcasts nor replaces the stored list.
    load(
        R"({ "workspaces": [ { "name": "Show", "cueLists": [ { "name": "Main", "uniqueID": "L1", "cues": [
        { "uniqueID": "G", "type": "Group", "cues": [ { "uniqueID": "f", "type": "MIDI File" } ] } ] } ] } ] })");
    m_qlab.getValidGroupCues("Network");
    // With a Tavro cue but no valid group, the earlier list is kept rather than emptied.
    load(
        R"({ "workspaces": [ { "name": "Show", "cueLists": [ { "name": "Main", "uniqueID": "L1", "cues": [
        { "uniqueID": "G", "type": "Group", "cues": [ { "uniqueID": "n", "type": "Memo" } ] },
        { "uniqueID": "X1", "number": "Tavro", "type": "Script" } ] } ] } ] })");
    m_qlab.getValidGroupCues("Network");

    EXPECT_EQ(m_qlab.validGroupCues(), stored);
    EXPECT_TRUE(m_broadcaster.texts().isEmpty());
    EXPECT_TRUE(m_printed.lines().isEmpty());
}

TEST_F(BridgeStandInTest, PanicStopsTheListedCuesUntilOneIsGone) {
    load(kCueListShow);
    m_qlab.getValidGroupCues("CueLst"); // V-MIDI, V-AM, INNER
    // V-AM disappears from the workspace; the stored list still names it.
    QByteArray without(kCueListShow);
    without.replace("\"V-AM\"", "\"V-AM-NEW\"");
    // Renaming only the uniqueID leaves the stored list naming V-AM, which no longer exists.
    load(without);
    for (const char* id : {"V-MIDI", "V-AM-NEW", "INNER"})
        m_standIn.start(id);

    // Cues are stopped in list order. The missing V-AM ends the run quietly: V-MIDI stops, INNER
    // after it stays running, and V-AM-NEW was never listed.
    m_qlab.panicValidGroupCues();
    EXPECT_FALSE(row("V-MIDI")->running);
    EXPECT_TRUE(row("V-AM-NEW")->running);
    EXPECT_TRUE(row("INNER")->running); // after the missing cue: not reached
    EXPECT_TRUE(m_printed.lines().isEmpty());
}

// ---- scripts that QLab cannot compile

// Hands each script to the stand-in with a stray line added, after the first `intact` ones: the
// compiler stops at that line, as QLab's does at whatever it cannot read.
class MisreadingRunner final : public ScriptRunner {
public:
    // intact counts the calls that pass their script through unchanged; every later call gets an
    // extra "end tell" line.
    MisreadingRunner(ScriptRunner& inner, int intact) : m_inner(inner), m_intact(intact) {}
    ScriptOutcome run(const QString& source) override {
        // fetch_add returns the count before this call: with intact 1, the call counted 0 runs as
        // written and the calls counted 1 and up are changed. The counter is atomic because some
        // requests run their scripts on worker threads, as the message dialogs do.
        if (m_calls.fetch_add(1) < m_intact)
            return m_inner.run(source);
        return m_inner.run(source + QStringLiteral("\nend tell"));
    }

private:
    ScriptRunner& m_inner;
    const int m_intact;
    std::atomic<int> m_calls{0};
};

struct MisreadCase {
    const char* label;
    int intact; // scripts that run as written first (the status check before the request)
    // Makes the request and gives what it answered, where an intact script answers otherwise.
    QString (*request)(QLabIntegration& qlab, standin::StandIn& standIn);
    // What the request gives when its script fails to compile.
    const char* answer;
    const char* failurePrefix; // the printed line's fixed start; empty: the request is silent
};

// Lets gtest print a case by its label instead of its raw bytes.
std::ostream& operator<<(std::ostream& os, const MisreadCase& c) {
    return os << c.label;
}

class MisreadScriptTest : public BridgeStandInTest, public ::testing::WithParamInterface<MisreadCase> {
protected:
    // MIDI is started and the clock moved 10 s on, so the running and loaded-to-time checks would
    // answer true if their scripts ran. The lines printed during setup are cleared.
    void SetUp() override {
        BridgeStandInTest::SetUp();
        m_standIn.start("MIDI");
        m_clock.advance(10.0);
        m_printed.clear();
    }
    MisreadingRunner m_misreading{m_standIn, GetParam().intact};
    QLabIntegration m_misread{m_misreading, m_running, m_console, m_broadcaster, m_settings};
};

TEST_P(MisreadScriptTest, ACompileErrorIsAFailedRunWithTheCompilersMessage) {
    const MisreadCase& c = GetParam();
    EXPECT_EQ(c.request(m_misread, m_standIn), QString::fromUtf8(c.answer));
    const QString prefix = QString::fromUtf8(c.failurePrefix);
    if (prefix.isEmpty()) {
        EXPECT_TRUE(m_printed.lines().isEmpty()) << m_printed.lines().join('\n').toStdString();
    } else {
        // Some failures are printed from a worker, so the test waits until the last line starts
        // with the expected prefix.
        ASSERT_TRUE(waitUntil([&] {
            return !m_printed.lines().isEmpty() && m_printed.lines().last().startsWith(prefix);
        })) << m_printed.lines().join('\n').toStdString();
        // The message must be the compiler's own: column 1 of the appended line, where "end"
        // stands in place of an expression. A generic "could not compile" line does not pass.
        const QRegularExpression compilerMessage(
            "^" + QRegularExpression::escape(prefix) +
            R"(line \d+, column 1: Expected an expression but found "end"\.$)");
        EXPECT_TRUE(compilerMessage.match(m_printed.lines().last()).hasMatch())
            << m_printed.lines().last().toStdString();
        EXPECT_FALSE(m_printed.lines().join('\n').contains("could not compile"));
    }
    EXPECT_TRUE(m_dialogs.requests().isEmpty());
}

// The cases trace as follows. Status misread from the first script falls back to "no workspace".
// validGroupCues keeps its status check intact and fails the listing, so 0 cues. Running and
// loaded-to-time checks answer 0 silently despite setup. loadTimeAndStart stops everything first,
// so row 0, MIDI, shows whether it started. Panic keeps the status check and listing intact, so
// only the stop fails and MIDI keeps running. Both cue makers leave the row count at kShow's 19:
// MIDI 3, MIDI0 2, MEMO 4, MEMO3, MEMO5, MEMO-BLANK and NOMUSIC 2 each, AUDIO and X1 1 each.
INSTANTIATE_TEST_SUITE_P(
    EveryRequest, MisreadScriptTest,
    ::testing::Values(MisreadCase{"status", 0,
                                  [](QLabIntegration& q, standin::StandIn&) {
                                      return q.checkQLabStatus().rawValue();
                                  },
                                  "QLab is running (no workspace open)", ""},
                      MisreadCase{"validGroupCues", 1,
                                  [](QLabIntegration& q, standin::StandIn&) {
                                      q.getValidGroupCues("CueLst");
                                      return QString::number(q.validGroupCues().size());
                                  },
                                  "0", "AppleScript error from get list of valid group cues: "},
                      MisreadCase{"filesAndStartBar", 0,
                                  [](QLabIntegration& q, standin::StandIn&) {
                                      return q.getFilesAndStartBar(1, "Remote", 8, "MIDI");
                                  },
                                  "Error", "AppleScript error from Get Files and Start Bar: "},
                      MisreadCase{"cueRunning", 0,
                                  [](QLabIntegration& q, standin::StandIn&) {
                                      return QString::number(q.isCueRunning("MIDI"));
                                  },
                                  "0", ""},
                      MisreadCase{"loadedToTime", 0,
                                  [](QLabIntegration& q, standin::StandIn&) {
                                      return QString::number(q.isLoadedToTime("MIDI"));
                                  },
                                  "0", ""},
                      MisreadCase{"sliceInfo", 0,
                                  [](QLabIntegration& q, standin::StandIn&) {
                                      return QString::number(q.getSliceInfo("MEMO").size());
                                  },
                                  "0", "AppleScript error from getSliceInfo: "},
                      MisreadCase{"lastSlicePlayCount", 0,
                                  [](QLabIntegration& q, standin::StandIn&) {
                                      return QString::number(q.getLastSlicePlayCount("MEMO"));
                                  },
                                  "1", "AppleScript error from getSliceInfo: "},
                      MisreadCase{"loadTimeAndStart", 0,
                                  [](QLabIntegration& q, standin::StandIn& s) {
                                      s.stopAll();
                                      q.sendLoadTimeAndStart("MIDI", 2.0);
                                      return QString::number(s.cueRows().at(0).running);
                                  },
                                  "0", "AppleScript error from Send Load Time and Start Qlab: "},
                      MisreadCase{"message", 0,
                                  [](QLabIntegration& q, standin::StandIn&) {
                                      q.displayQLabMessage("Hello");
                                      return QString();
                                  },
                                  "", "AppleScript error from display qlab message: "},
                      MisreadCase{"panic", 2,
                                  [](QLabIntegration& q, standin::StandIn& s) {
                                      q.getValidGroupCues("CueLst");
                                      if (q.validGroupCues().isEmpty())
                                          return QStringLiteral("nothing to panic");
                                      q.panicValidGroupCues();
                                      return QString::number(s.cueRows().at(0).running);
                                  },
                                  "1", ""},
                      MisreadCase{"makeTavroCue", 1,
                                  [](QLabIntegration& q, standin::StandIn& s) {
                                      q.resetMainScriptCue();
                                      return QString::number(s.cueRows().size());
                                  },
                                  "19", "AppleScript error from Make Tavro Cue: "},
                      MisreadCase{"makeChaseCue", 1,
                                  [](QLabIntegration& q, standin::StandIn& s) {
                                      q.makeChaseCue();
                                      return QString::number(s.cueRows().size());
                                  },
                                  "19", "AppleScript error from Make Tavro Chase Cue: "}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- the Script cues

class ScriptCuesInStandInTest : public BridgeStandInTest {
protected:
    // Fails the test if the Script cues started so far have not finished within the given wait.
    void waitForScriptCues() { ASSERT_TRUE(m_standIn.waitForScriptCues(60000)); }
    QString newestSelected() {
        const auto outcome = m_standIn.run("tell application \"QLab\" to tell front workspace to "
                                           "return uniqueID of last item of (selected as list)");
        return outcome.result.stringValue().value_or(QString());
    }
};

TEST_F(ScriptCuesInStandInTest, ResetTwiceLeavesOneMainCueWhoseGoSendsRun) {
    // Each reset ends with a confirmation message, so one OK is queued per press.
    for (int press = 0; press < 2; ++press) {
        m_dialogs.push(okReply());
        m_qlab.resetMainScriptCue();
    }
    // Exactly one cue numbered Tavro remains after two resets, and it is not X1, so each reset
    // replaces the main cue rather than adding a second.
    const QStringList mainCues = numbered("Tavro");
    ASSERT_EQ(mainCues.size(), 1);
    EXPECT_NE(mainCues[0], "X1");
    EXPECT_EQ(row(mainCues[0])->name, "Tavro Script - created by Tavro App");
    ASSERT_EQ(m_dialogs.requests().size(), 2);
    EXPECT_EQ(m_dialogs.requests().at(1).text, "Tavro Cue has been reset - please give it a hotkey trigger!");
    EXPECT_TRUE(m_printed.lines().isEmpty());
    EXPECT_EQ(consoleText(), "");

    // Going on the new cue runs its script, which sends "run" through the fake link.
    m_standIn.select(mainCues[0]);
    m_standIn.go();
    waitForScriptCues();
    ASSERT_EQ(m_tavro.calls().size(), 1);
    EXPECT_EQ(m_tavro.calls().at(0).command, "run");
}

TEST_F(ScriptCuesInStandInTest, ResetInAWorkspaceWithoutTheMainCueMakesIt) {
    QByteArray without(kCueListShow);
    // Removing X1's number leaves the workspace without a main cue, while X1 itself stays as an
    // unnumbered Script cue.
    without.replace("\"number\": \"Tavro\", ", "");
    load(without);
    m_dialogs.push(okReply());
    m_qlab.resetMainScriptCue();
    EXPECT_EQ(numbered("Tavro").size(), 1);
    EXPECT_NE(row("X1"), nullptr); // nothing was deleted
}

TEST_F(ScriptCuesInStandInTest, ChaseCueSendsItsMusicCueTheTimeAndElapsed) {
    // Depth 1 shows the chase cue went inside MIDI, beside the selected child.
    m_standIn.select("MIDI-f"); // new cues go inside the music cue
    m_qlab.makeChaseCue();
    const QString chase = newestSelected();
    ASSERT_NE(row(chase), nullptr);
    EXPECT_EQ(row(chase)->name, "Tavro Chase - put me in your playback group");
    EXPECT_EQ(row(chase)->depth, 1);

    // Standby loads MIDI at 30 s without starting it, so the chase cue runs only when MIDI is
    // started below.
    m_settings.setValue(SettingsKey::kStandby, true);
    m_qlab.sendLoadTimeAndStart("MIDI", 30.0);
    // goTime is in seconds since the epoch. The window runs from the whole second before the start
    // to one millisecond after the Script cues finish.
    const double before = std::floor(QDateTime::currentMSecsSinceEpoch() / 1000.0);
    m_standIn.start("MIDI");
    waitForScriptCues();
    const double after = (QDateTime::currentMSecsSinceEpoch() + 1) / 1000.0;

    ASSERT_EQ(m_tavro.calls().size(), 1);
    const auto& call = m_tavro.calls().at(0);
    EXPECT_EQ(call.command, "chase");
    EXPECT_EQ(call.args.value("cueId"), QVariant("MIDI"));
    EXPECT_EQ(call.args.value("elapsed").toDouble(), 30.0);
    EXPECT_GE(call.args.value("goTime").toDouble(), before);
    EXPECT_LE(call.args.value("goTime").toDouble(), after);
    EXPECT_TRUE(m_printed.lines().isEmpty());
}

TEST_F(ScriptCuesInStandInTest, LegacyChaseCueTakesItsTimeFromPython) {
    // The legacy chase cue gets its time from python3, so the test is skipped when python3 is not
    // on the path.
    if (QStandardPaths::findExecutable("python3").isEmpty())
        GTEST_SKIP() << "python3 is not on PATH";
    m_standIn.select("MEMO-n");
    m_qlab.makeChaseCueLegacy();
    EXPECT_EQ(row(newestSelected())->name, "Tavro Chase - put me in your playback group");
    const double before = std::floor(QDateTime::currentMSecsSinceEpoch() / 1000.0);
    m_standIn.start("MEMO");
    waitForScriptCues();
    ASSERT_EQ(m_tavro.calls().size(), 1);
    const auto& call = m_tavro.calls().at(0);
    EXPECT_EQ(call.command, "chase");
    EXPECT_EQ(call.args.value("cueId"), QVariant("MEMO"));
    // The interpreter's output is text; the application reads it as the go time.
    EXPECT_GE(call.args.value("goTime").toString().toDouble(), before);
}

TEST_F(ScriptCuesInStandInTest, DevampCueSendsItsMusicCue) {
    m_standIn.select("MIDI-f");
    m_qlab.makeDevampCue();
    EXPECT_EQ(row(newestSelected())->name, "Tavro Devamp - Trigger with devamp cue");
    m_standIn.start("MIDI");
    waitForScriptCues();
    ASSERT_EQ(m_tavro.calls().size(), 1);
    EXPECT_EQ(m_tavro.calls().at(0).command, "devamp");
    EXPECT_EQ(m_tavro.calls().at(0).args.value("cueId"), QVariant("MIDI"));
}

TEST_F(ScriptCuesInStandInTest, EachPressAddsACueWithoutTheMainCue) {
    // The bare workspace has no Tavro cue and no cues at all. Each press still adds one cue, 3 in
    // total, without an error.
    load(
        R"({ "workspaces": [ { "name": "Bare", "cueLists": [ { "name": "Main", "uniqueID": "L1", "cues": [] } ] } ] })");
    m_qlab.makeChaseCue();
    m_qlab.makeChaseCue();
    m_qlab.makeDevampCue();
    EXPECT_EQ(m_standIn.cueRows().size(), 3);
    EXPECT_TRUE(m_printed.lines().isEmpty());
}

TEST_F(ScriptCuesInStandInTest, WithoutAWorkspaceNothingIsWritten) {
    load(R"({ "workspaces": [] })");
    // Without a workspace the devamp request only logs; with no running applications the reset
    // only logs that the app is not running. No dialog appears either way.
    m_qlab.makeDevampCue();
    m_running.setRunning({});
    m_qlab.resetMainScriptCue();
    EXPECT_EQ(consoleText(), "No Qlab workspapce open\nQlab is not running\n");
    EXPECT_TRUE(m_dialogs.requests().isEmpty());
}

// ---- values put into scripts

class HostileValueTest : public BridgeStandInTest {
protected:
    // This replaces the default SetUp, so kShow is never loaded. The value closes a quoted string
    // and appends a shell command that would create the marker file if the value were run as
    // script.
    void SetUp() override {
        m_marker = m_dir.filePath("pwned");
        m_hostile = QStringLiteral("x\" & (do shell script \"touch %1\") & \"").arg(m_marker);
        QByteArray json =
            R"({ "workspaces": [ { "name": "Show", "cueLists": [ { "name": "Main", "uniqueID": "L1", "cues": [
            { "uniqueID": HOSTILE, "name": HOSTILE, "type": "Group", "duration": 60.0, "cues": [
                { "uniqueID": "f", "type": "MIDI File", "fileTarget": "/a.mid", "notes": "3" } ] },
            { "uniqueID": "X1", "number": "Tavro", "type": "Script" } ] } ] } ] })";
        // Every HOSTILE placeholder, the uniqueID and the name, becomes the value as an escaped
        // JSON string.
        json.replace("HOSTILE", jsonText(m_hostile));
        load(json);
    }
    QString m_marker;
    QString m_hostile;
};

TEST_F(HostileValueTest, ACueIDThatLooksLikeScriptIsOnlyText) {
    // With source Remote, bar 8 is kept and 3 comes from the MIDI File's notes; the value is found
    // as an ordinary ID and returned unchanged.
    EXPECT_EQ(m_qlab.getFilesAndStartBar(1, "Remote", 8, m_hostile), "/a.mid, 8, 3, " + m_hostile);
    m_qlab.sendLoadTimeAndStart(m_hostile, 1.0);
    EXPECT_TRUE(m_qlab.isCueRunning(m_hostile));
    EXPECT_TRUE(m_qlab.getSliceInfo(m_hostile).empty());
    m_qlab.getValidGroupCues("CueLst");
    EXPECT_EQ(m_qlab.validGroupCues(), (CueInfoList{{m_hostile, m_hostile}}));
    m_qlab.panicValidGroupCues();
    EXPECT_FALSE(m_qlab.isCueRunning(m_hostile));

    m_dialogs.push(okReply());
    m_qlab.displayQLabMessage(m_hostile);
    ASSERT_TRUE(waitForDialogs(1));
    EXPECT_EQ(m_dialogs.requests().at(0).text, m_hostile);

    // No marker file means none of the requests above ran any part of the value as script.
    EXPECT_FALSE(QFileInfo::exists(m_marker));
}

} // namespace
