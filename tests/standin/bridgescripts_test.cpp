// The application's scripts, run in the stand-in: each gives the reply that the application reads.
#include "BridgeScriptFixtures.h"
#include "StandInHarness.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tavro::standin {
namespace {

using namespace fixtures;

// Fixture whose SetUp loads the harness's workspace, so its tests can name cues such as G1, G2, G3
// and M1 without building JSON; tests on plain StandInTest load their own.
class BridgeScriptTest : public StandInTest {
protected:
    // gtest makes a new fixture for each test, so load() runs once before every test body.
    void SetUp() override { load(); }
};

// Runs on StandInTest, so only the workspaces loaded here exist. Three loads give the three
// replies. An empty workspaces array gives no workspace. A Memo numbered Tavro 2 does not match,
// so the number must equal the whole word and a prefix is not enough. A Script cue numbered TAVRO
// inside a Group matches.
TEST_F(StandInTest, statusScriptTellsTheThreeStates) {
    // The second argument is the folder that relative file targets resolve against, and the third
    // receives the load error; neither is needed here.
    ASSERT_TRUE(standIn.loadWorkspaceJson(R"({"workspaces": []})", QString(), nullptr));
    EXPECT_EQ(runText(statusScript()), QStringLiteral("no workspace"));
    ASSERT_TRUE(standIn.loadWorkspaceJson(R"({"workspaces": [{"name": "E", "cueLists": [{"cues": [
        {"uniqueID": "A", "number": "Tavro 2", "type": "Memo"}]}]}]})",
                                          QString(), nullptr));
    EXPECT_EQ(runText(statusScript()), QStringLiteral("workspace no cue"));
    ASSERT_TRUE(standIn.loadWorkspaceJson(R"({"workspaces": [{"name": "E", "cueLists": [{"cues": [
        {"uniqueID": "G", "type": "Group", "cues": [{"uniqueID": "S", "number": "TAVRO", "type": "Script"}]}]}]}]})",
                                          QString(), nullptr));
    // Nested cues count, and AppleScript compares the number with case ignored.
    EXPECT_EQ(runText(statusScript()), QStringLiteral("workspace and cue found"));
}

// With the workspace from load(), G1 and G2 qualify, and each comes back in cue order as a
// two-item list of uniqueID then name.
TEST_F(BridgeScriptTest, validGroupCuesAreListedAsPairs) {
    EXPECT_EQ(
        runOk(validGroupCuesScript()),
        ScriptDescriptor::list(
            {ScriptDescriptor::list({ScriptDescriptor::text("G1"), ScriptDescriptor::text("Opening")}),
             ScriptDescriptor::list({ScriptDescriptor::text("G2"), ScriptDescriptor::text("Ballad")})}));
}

// Traces the rule for listing a group. MemoOnly has only a Memo child and is left out. Nested
// holds a MIDI File only as a grandchild and is left out. Inner, though nested, has a direct MIDI
// File child and is listed. MidiAndMore is listed because one MIDI File among its children is
// enough. So every depth is searched, but the MIDI File must be a direct child.
TEST_F(StandInTest, validGroupCuesLookAtDirectChildrenOnly) {
    ASSERT_TRUE(standIn.loadWorkspaceJson(R"({"workspaces": [{"name": "E", "cueLists": [{"cues": [
        {"uniqueID": "MemoOnly", "type": "Group", "cues": [{"uniqueID": "n1", "type": "Memo"}]},
        {"uniqueID": "Nested", "name": "outer", "type": "Group", "cues": [
            {"uniqueID": "Inner", "name": "inner", "type": "Group", "cues": [{"uniqueID": "m1", "type": "MIDI File"}]}]},
        {"uniqueID": "MidiAndMore", "name": "mixed", "type": "Group", "cues": [
            {"uniqueID": "n2", "type": "Memo"}, {"uniqueID": "m2", "type": "MIDI File"}]}]}]}]})",
                                          QString(), nullptr));
    EXPECT_EQ(runOk(validGroupCuesScript()),
              ScriptDescriptor::list(
                  {ScriptDescriptor::list({ScriptDescriptor::text("Inner"), ScriptDescriptor::text("inner")}),
                   ScriptDescriptor::list(
                       {ScriptDescriptor::text("MidiAndMore"), ScriptDescriptor::text("mixed")})}));
    // A workspace whose cue list is empty gives an empty list rather than an error.
    ASSERT_TRUE(
        standIn.loadWorkspaceJson(R"({"workspaces": [{"name": "E", "cueLists": []}]})", QString(), nullptr));
    EXPECT_EQ(runOk(validGroupCuesScript()), ScriptDescriptor::list({}));
}

// One cueInfoScript call. lastBar, source, remoteBar and cueID are the script's arguments. A null
// typed means no dialog is expected, and reply is the exact text the script must return.
struct CueInfoCase {
    const char* name;
    const char* selected; // the workspace's selection, for requests from QLab
    qint64 lastBar;
    const char* source;
    qint64 remoteBar;
    const char* cueID;
    const char* typed; // the dialog's answer, when one is shown
    const char* reply;
};

// Lets gtest print a failing parameter by its case name instead of as raw bytes.
std::ostream& operator<<(std::ostream& os, const CueInfoCase& c) {
    return os << c.name;
}

// Does not call load(): each case loads kCueInfoJson itself, with or without a selection.
class CueInfoTest : public StandInTest, public ::testing::WithParamInterface<CueInfoCase> {};

// One group per reply path. G1 has a MIDI File with a relative target and notes 5. G2 puts an
// Audio cue before a Memo before a MIDI File. G3's Memo has only three comma pieces, and G4 has
// only Audio. G5's MIDI File has no notes. The group with a quote and a backslash in its ID has a
// Memo whose first piece is empty. A7 is a top-level Audio cue, not a group.
const char* kCueInfoJson = R"({ "workspaces": [ { "name": "Show", "cueLists": [ { "cues": [
    { "uniqueID": "G1", "type": "Group", "cues": [
        { "uniqueID": "M1", "type": "MIDI File", "fileTarget": "opening.mid", "notes": "5" } ] },
    { "uniqueID": "G2", "type": "Group", "cues": [
        { "uniqueID": "A2", "type": "Audio" }, { "uniqueID": "N2", "type": "Memo", "notes": "9, 120, 6, 8" },
        { "uniqueID": "M2", "type": "MIDI File", "fileTarget": "/abs/other.mid" } ] },
    { "uniqueID": "G3", "type": "Group", "cues": [
        { "uniqueID": "N3", "type": "Memo", "notes": "1, 2, 3" } ] },
    { "uniqueID": "G4", "type": "Group", "cues": [ { "uniqueID": "A4", "type": "Audio" } ] },
    { "uniqueID": "G5", "type": "Group", "cues": [
        { "uniqueID": "M5", "type": "MIDI File", "fileTarget": "five.mid" } ] },
    { "uniqueID": "a\"b\\c", "type": "Group", "cues": [
        { "uniqueID": "N6", "type": "Memo", "notes": ", 96,3,4" } ] },
    { "uniqueID": "A7", "type": "Audio" } ] } ] } ] })";

// Reply shapes, traced from the cases. For a MIDI File it is path, bar, notes number, group ID, so
// G1 with bar 12 gives /show/opening.mid, 12, 5, G1. For a Memo it is the bar, the notes' second
// to fourth pieces as written, the first piece, then the ID, so typed space-4 and notes 9, 120, 6,
// 8 give the G2 reply. An empty first piece or missing notes counts as 1.
TEST_P(CueInfoTest, repliesWithTheFields) {
    const CueInfoCase& c = GetParam();
    QByteArray json(kCueInfoJson);
    // An empty selected string means no selection. Otherwise the selection array is spliced in
    // right after the workspace name, the only place where the pattern appears in the JSON.
    if (*c.selected)
        json.replace(R"("name": "Show",)",
                     QByteArray(R"("name": "Show", "selected": [")") + c.selected + "\"],");
    QString error;
    // The folder /show is joined to relative targets, giving /show/opening.mid and /show/five.mid
    // in the replies.
    ASSERT_TRUE(standIn.loadWorkspaceJson(json, QStringLiteral("/show"), &error)) << error.toStdString();
    if (c.typed)
        dialogs.push(okReply(QString::fromUtf8(c.typed)));
    EXPECT_EQ(runText(cueInfoScript(c.lastBar, QString::fromUtf8(c.source), c.remoteBar,
                                    QString::fromUtf8(c.cueID))),
              QString::fromUtf8(c.reply));
    // Only QLab cases that pass every cue check reach the bar dialog. Remote and Chase never ask,
    // and each QLab error case fails before asking.
    EXPECT_EQ(dialogs.requests().size(), c.typed ? 1 : 0);
}

// Bar source per case. QLab takes the typed answer. Remote takes remoteBar unchanged, as 33 or
// even -2. Chase takes the notes number, so midiChase gives bar 5. An unknown or empty ID, or QLab
// with nothing selected, gives no cue selected. The lambda names each instantiation by its name
// field, which must stay unique and identifier-safe.
INSTANTIATE_TEST_SUITE_P(
    BridgeScripts, CueInfoTest,
    ::testing::Values(
        CueInfoCase{"midiFromQLab", "G1", 3, "QLab", 0, "", "12", "/show/opening.mid, 12, 5, G1"},
        CueInfoCase{"memoFirstWins", "G2", 3, "QLab", 0, "", " 4", " 4,  120,  6,  8, 9, G2"},
        CueInfoCase{"midiRemote", "", 0, "Remote", 33, "G1", nullptr, "/show/opening.mid, 33, 5, G1"},
        CueInfoCase{"emptyNotesStartAtOne", "", 0, "Remote", -2, "G5", nullptr, "/show/five.mid, -2, 1, G5"},
        CueInfoCase{"midiChase", "", 0, "Chase", 0, "G1", nullptr, "/show/opening.mid, 5, 5, G1"},
        CueInfoCase{"escapedId", "", 0, "Remote", 7, "a\"b\\c", nullptr, "7,  96, 3, 4, 1, a\"b\\c"},
        CueInfoCase{"noSuchCue", "", 0, "Remote", 1, "nope", nullptr, "ERROR: no cue selected"},
        CueInfoCase{"emptyId", "", 0, "Chase", 1, "", nullptr, "ERROR: no cue selected"},
        CueInfoCase{"nothingSelected", "", 0, "QLab", 1, "", nullptr, "ERROR: no cue selected"},
        CueInfoCase{"notAGroup", "A7", 0, "QLab", 1, "", nullptr, "ERROR: Selected cue is not a group"},
        CueInfoCase{"noMusicChild", "G4", 0, "QLab", 1, "", nullptr,
                    "ERROR: Cannot find MIDI File or Memo Cue in the Group"},
        CueInfoCase{"memoWithThreePieces", "G3", 0, "QLab", 1, "", nullptr,
                    "ERROR: Please make the notes of the memo cue in the format 'first bar of the score, "
                    "tempo, numerator, "
                    "denominator'"}),
    [](const ::testing::TestParamInfo<CueInfoCase>& info) { return std::string(info.param.name); });

// Network is none of QLab, Remote or Chase. The script still finds the selected G1, but nothing
// sets barNumber, so AppleScript fails on the unset variable.
TEST_F(CueInfoTest, otherSourceTakesTheSelectionAndFailsWithoutABar) {
    ASSERT_TRUE(standIn.loadWorkspaceJson(
        QByteArray(kCueInfoJson).replace(R"("name": "Show",)", R"("name": "Show", "selected": ["G1"],)"),
        QString(), nullptr));
    EXPECT_EQ(runError(cueInfoScript(0, QStringLiteral("Network"), 0, QString())),
              QStringLiteral("The variable barNumber is not defined."));
}

// lastBar 4 is offered to the dialog as the default answer text 4, and Cancel ends the whole
// script with User canceled.
TEST_F(CueInfoTest, cancelInTheBarDialogFailsTheRun) {
    ASSERT_TRUE(standIn.loadWorkspaceJson(
        QByteArray(kCueInfoJson).replace(R"("name": "Show",)", R"("name": "Show", "selected": ["G1"],)"),
        QString(), nullptr));
    dialogs.push(cancelReply());
    EXPECT_EQ(runError(cueInfoScript(4, QStringLiteral("QLab"), 0, QString())),
              QStringLiteral("User canceled."));
    EXPECT_EQ(dialogs.requests().front().defaultAnswer, std::optional<QString>(QStringLiteral("4")));
}

// With Remote, the same group gives text starting with the bar. With Chase, the reply starts with
// the offset itself, so runText would not fit and only the reply's kind is checked.
TEST_F(CueInfoTest, chaseOnAMemoWithEmptyFirstValueBeginsWithANumber) {
    ASSERT_TRUE(standIn.loadWorkspaceJson(kCueInfoJson, QString(), nullptr));
    // myOffset becomes the number 1, and & after a number makes a list, as in AppleScript.
    const ScriptDescriptor reply =
        runOk(cueInfoScript(0, QStringLiteral("Chase"), 0, QStringLiteral("a\"b\\c")));
    EXPECT_TRUE(reply.isList());
    EXPECT_FALSE(reply.stringValue());
}

// The answer comes back as the text true or false. An empty ID matches no cue and raises the
// lookup error, with the ID quoted in the message.
TEST_F(BridgeScriptTest, runningCheckAnswersTrueOnlyWhileTheCueRuns) {
    EXPECT_EQ(runText(isCueRunningScript(QStringLiteral("G1"))), QStringLiteral("false"));
    standIn.start(QStringLiteral("G1"));
    EXPECT_EQ(runText(isCueRunningScript(QStringLiteral("G1"))), QStringLiteral("true"));
    EXPECT_EQ(runError(isCueRunningScript(QString())),
              QStringLiteral("Can't get first cue whose uniqueID = \"\"."));
}

// Each case loads G1 in standby to loadedAt, and the check then shows the elapsed time in a dialog
// and answers whether it exceeds 1. Since 1.0 is not above 1, only 12.5 gives true. Reals are
// shown with one decimal, so zero appears as 0.0 rather than 0.
TEST_F(BridgeScriptTest, loadedToTimeShowsTheElapsedSecondsAndComparesWithOne) {
    struct Case {
        double loadedAt;
        const char* shown;
        bool loaded;
    };
    for (const Case& c : {Case{0.0, "0.0", false}, Case{1.0, "1.0", false}, Case{12.5, "12.5", true}}) {
        // Standby keeps G1 stopped, so its elapsed stays at loadedAt until the check reads it;
        // each pass loads over the previous time.
        runOk(loadTimeAndStartScript(QStringLiteral("G1"), c.loadedAt, true, 0.0));
        // One OK per pass for the elapsed-time dialog. After the loop, a Cancel shows that the
        // check fails the script rather than answering false.
        dialogs.push(okReply());
        EXPECT_EQ(runOk(isLoadedToTimeScript(QStringLiteral("G1"))), ScriptDescriptor::boolean(c.loaded))
            << c.loadedAt;
        EXPECT_EQ(dialogs.requests().back().text, QString::fromUtf8(c.shown));
    }
    dialogs.push(cancelReply());
    EXPECT_EQ(runError(isLoadedToTimeScript(QStringLiteral("G1"))), QStringLiteral("User canceled."));
}

// G2's first Audio child gives two real-and-integer pairs from the load() workspace, while G1
// gives an empty list and a last play count of 1. G3 has no Audio child, so each script reaches
// its return with the variable never set.
TEST_F(BridgeScriptTest, slicesOfTheFirstAudioChild) {
    EXPECT_EQ(runOk(sliceInfoScript(QStringLiteral("G2"))),
              ScriptDescriptor::list(
                  {ScriptDescriptor::list({ScriptDescriptor::real(8.0), ScriptDescriptor::integer(2)}),
                   ScriptDescriptor::list({ScriptDescriptor::real(4.0), ScriptDescriptor::integer(3)})}));
    EXPECT_EQ(runOk(sliceInfoScript(QStringLiteral("G1"))), ScriptDescriptor::list({}));
    EXPECT_EQ(runOk(lastSlicePlayCountScript(QStringLiteral("G2"))), ScriptDescriptor::integer(4));
    EXPECT_EQ(runOk(lastSlicePlayCountScript(QStringLiteral("G1"))), ScriptDescriptor::integer(1));
    // No Audio child leaves the variable unset.
    EXPECT_EQ(runError(sliceInfoScript(QStringLiteral("G3"))),
              QStringLiteral("The variable mySlices is not defined."));
    EXPECT_EQ(runError(lastSlicePlayCountScript(QStringLiteral("G3"))),
              QStringLiteral("The variable lastSlicePlayCount is not defined."));
    // An unknown group fails at the lookup, before any child is examined.
    EXPECT_EQ(runError(sliceInfoScript(QStringLiteral("none"))),
              QStringLiteral("Can't get first cue whose uniqueID = \"none\"."));
}

// Not in standby, G1 is loaded to 24 seconds and started. The clock is manual, so time moves only
// by advance. Half a second later the child M1 reads 24.5, showing it was loaded to the same time
// and runs with the group.
TEST_F(BridgeScriptTest, loadTimeAndStartLoadsThenStarts) {
    runOk(loadTimeAndStartScript(QStringLiteral("G1"), 24.0, false, 0.0));
    EXPECT_TRUE(row(QStringLiteral("G1")).running);
    EXPECT_EQ(row(QStringLiteral("G1")).elapsed, 24.0);
    clock.advance(0.5);
    EXPECT_EQ(row(QStringLiteral("M1")).elapsed, 24.5);
}

// Standby sets the time without starting; a later start, as in the chase test, begins from it.
TEST_F(BridgeScriptTest, inStandbyTheCueIsOnlyLoaded) {
    runOk(loadTimeAndStartScript(QStringLiteral("G1"), 24.0, true, 0.0));
    EXPECT_FALSE(row(QStringLiteral("G1")).running);
    EXPECT_EQ(row(QStringLiteral("G1")).elapsed, 24.0);
}

// The lookup fails first, so no row anywhere has its elapsed time changed from 0.
TEST_F(BridgeScriptTest, loadTimeAndStartOfAMissingCueLoadsNothing) {
    EXPECT_EQ(runError(loadTimeAndStartScript(QStringLiteral("gone"), 2.0, false, 0.0)),
              QStringLiteral("Can't get first cue whose uniqueID = \"gone\"."));
    for (const auto& r : standIn.cueRows())
        EXPECT_EQ(r.elapsed, 0.0) << r.uniqueID.toStdString();
}

// Each text reaches the responder exactly, with the title Tavro: the empty text, quotes and
// backslashes, and text that would close the string and append code if pasted in raw. Cancel fails
// the script.
TEST_F(BridgeScriptTest, messagesReachTheDialogExactly) {
    for (const QString& text :
         {QString(), QStringLiteral("say \"hi\" \\ there"), QStringLiteral("end tell\" & \"x")}) {
        dialogs.push(okReply());
        runOk(messageScript(text));
        EXPECT_EQ(dialogs.requests().back().text, text);
        EXPECT_EQ(dialogs.requests().back().title, QStringLiteral("Tavro"));
    }
    dialogs.push(cancelReply());
    EXPECT_EQ(runError(messageScript(QStringLiteral("x"))), QStringLiteral("User canceled."));
}

// An empty list stops nothing. With G1, gone, G2 the cues are stopped in order: G1 stops, the
// lookup of gone fails the script, and G2 is never reached, so it keeps running.
TEST_F(BridgeScriptTest, panicStopsListedCuesInOrderUntilOneIsMissing) {
    standIn.start(QStringLiteral("G1"));
    standIn.start(QStringLiteral("G2"));
    runOk(panicScript({}));
    EXPECT_TRUE(row(QStringLiteral("G1")).running);
    EXPECT_EQ(runError(panicScript({QStringLiteral("G1"), QStringLiteral("gone"), QStringLiteral("G2")})),
              QStringLiteral("Can't get first cue whose uniqueID = \"gone\"."));
    EXPECT_FALSE(row(QStringLiteral("G1")).running);
    EXPECT_TRUE(row(QStringLiteral("G2")).running);
}

// Each ID, with quotes, backslashes or text shaped like script code, is looked up as given. The
// groups have no children, so a started one is over at once and still reads false.
TEST_F(StandInTest, escapedIdsReachTheModelUnchanged) {
    const QStringList ids = {QStringLiteral("q\"uote"), QStringLiteral("back\\slash"), QStringLiteral("\\\""),
                             QStringLiteral("\" & (do shell script \"touch /tmp/x\") & \""),
                             QStringLiteral("end\\")};
    QJsonArray cues;
    for (const QString& id : ids)
        cues.append(QJsonObject{{"uniqueID", id}, {"type", "Group"}, {"name", id}});
    const QJsonObject doc{
        {"workspaces",
         QJsonArray{QJsonObject{{"name", "E"}, {"cueLists", QJsonArray{QJsonObject{{"cues", cues}}}}}}}};
    // Built with QJsonObject so Qt escapes the IDs in the JSON, and the model holds the C++
    // strings themselves as IDs.
    ASSERT_TRUE(standIn.loadWorkspaceJson(QJsonDocument(doc).toJson(), QString(), nullptr));
    for (const QString& id : ids) {
        EXPECT_EQ(runText(isCueRunningScript(id)), QStringLiteral("false")) << id.toStdString();
        standIn.start(id);
        EXPECT_EQ(runText(isCueRunningScript(id)), QStringLiteral("false"))
            << id.toStdString(); // no children: over at once
    }
    // The quoted IDs matched exactly: a near miss is not found.
    EXPECT_EQ(runError(isCueRunningScript(QStringLiteral("q\"uote "))),
              QStringLiteral("Can't get first cue whose uniqueID = \"q\\\"uote \"."));
    // The ID differs from back\slash only in case, and the lookup fails, so uniqueIDs compare with
    // case kept, unlike cue numbers in the status check. The message shows each backslash doubled.
    EXPECT_EQ(runError(isCueRunningScript(QStringLiteral("BACK\\SLASH"))),
              QStringLiteral("Can't get first cue whose uniqueID = \"BACK\\\\SLASH\"."));
}

} // namespace
} // namespace tavro::standin
