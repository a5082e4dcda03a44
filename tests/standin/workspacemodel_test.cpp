// The stand-in's workspace: loading it from JSON, QLab's cue order, and playback on the clock
// (load at a time, start, run to the end of the duration, panic), as scripts and the window see it.
#include "StandInHarness.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace tavro::standin {
namespace {

// Wraps a body in a one-line tell to the front workspace, addressed by application id; the newline
// before "end tell" means a body need not end with one.
QString inWorkspace(const QString& body) {
    return QStringLiteral("tell application id \"com.figure53.QLab.5\" to tell front workspace\n") + body +
           QStringLiteral("\nend tell");
}

// Parenthesised so the reference can follow "of" or a verb; the id goes in as Latin-1, so only
// ASCII ids round-trip.
QString cue(const char* id) {
    return QStringLiteral("(first cue whose uniqueID is \"%1\")").arg(QLatin1String(id));
}

// Each test starts from the default workspace loaded by load(). The helpers below look through
// scripts, while row() and cueRows() look through the window, so most tests check both views
// agree.
class WorkspaceModelTest : public StandInTest {
protected:
    void SetUp() override { load(); }

    double elapsedOf(const char* id) {
        // runOk's result must be a number for doubleValue to give the elapsed seconds.
        return runOk(inWorkspace(QStringLiteral("return action elapsed of ") + cue(id))).doubleValue();
    }
    bool runningOf(const char* id) {
        // Compared as text, so any result other than "true" counts as not running.
        return runText(inWorkspace(QStringLiteral("return running of ") + cue(id))) == QLatin1String("true");
    }
    void command(const char* verb, const char* id, const QString& tail = {}) {
        // For example, command("load", "G1", " time 12.5") runs load (first cue whose uniqueID is
        // "G1") time 12.5; the tail supplies its own leading space.
        runOk(inWorkspace(QLatin1String(verb) + QLatin1Char(' ') + cue(id) + tail));
    }
    QStringList ids(const QString& listScript) {
        QStringList out;
        const ScriptDescriptor l = runOk(inWorkspace(listScript));
        // Script lists are indexed from 1, hence 1 to numberOfItems inclusive; an item that is not
        // text becomes an empty string, so the comparison fails instead of the helper.
        for (std::int64_t i = 1; i <= l.numberOfItems(); ++i)
            out << l.descriptorAtIndex(i)->stringValue().value_or(QString());
        return out;
    }
};

// Depth first: a Group's children follow it before the next top-level cue. "cues" of the workspace
// yields every cue flattened, while "cues of" a Group yields only its direct children (A2 and N2,
// an Audio and a Memo).
TEST_F(WorkspaceModelTest, cuesComeInQLabsOrderDepthFirst) {
    EXPECT_EQ(ids(QStringLiteral("set out to {}\nrepeat with c in cues\n  set end of out to uniqueID of "
                                 "c\nend repeat\nreturn out")),
              (QStringList{"G1", "M1", "A1", "G2", "A2", "N2", "G3", "N3", "X1"}));
    EXPECT_EQ(ids(QStringLiteral("set out to {}\nrepeat with c in cues of ") + cue("G2") +
                  QStringLiteral("\n  set end of out to q type of c\nend repeat\nreturn out")),
              (QStringList{"Audio", "Memo"}));
    QStringList rows;
    QList<int> depths;
    for (const auto& r : standIn.cueRows()) {
        rows << r.uniqueID;
        depths << r.depth;
    }
    EXPECT_EQ(rows, (QStringList{"G1", "M1", "A1", "G2", "A2", "N2", "G3", "N3", "X1"}));
    // Top-level cues are depth 0 and children of a Group depth 1, the same order scripts see
    // above.
    EXPECT_EQ(depths, (QList<int>{0, 1, 1, 0, 1, 1, 0, 1, 0}));
    EXPECT_EQ(standIn.frontWorkspaceName(), QStringLiteral("Show"));
}

// M1 has empty number and name, its notes "5" comes back as text, not a number, and its parent is
// the Group G1.
TEST_F(WorkspaceModelTest, cuePropertiesAsScriptsReadThem) {
    EXPECT_EQ(
        runOk(inWorkspace(QStringLiteral("set m to ") + cue("M1") +
                          QStringLiteral("\nreturn {q number of m, q name of m, q type of m, notes of m, "
                                         "POSIX path of (file target of m), uniqueID of parent of m}"))),
        ScriptDescriptor::list({ScriptDescriptor::text(""), ScriptDescriptor::text(""),
                                ScriptDescriptor::text("MIDI File"), ScriptDescriptor::text("5"),
                                ScriptDescriptor::text("/show/music/opening.mid"),
                                ScriptDescriptor::text("G1")}));
}

TEST_F(WorkspaceModelTest, sliceMarkersAreListsOfTimeAndPlayCount) {
    // Markers come back in the order stored, 8.0 before 4.0, not sorted by time; each is a real
    // time and an integer play count.
    EXPECT_EQ(runOk(inWorkspace(QStringLiteral("return slice markers of ") + cue("A2"))),
              ScriptDescriptor::list(
                  {ScriptDescriptor::list({ScriptDescriptor::real(8.0), ScriptDescriptor::integer(2)}),
                   ScriptDescriptor::list({ScriptDescriptor::real(4.0), ScriptDescriptor::integer(3)})}));
    EXPECT_EQ(runOk(inWorkspace(QStringLiteral("return last slice play count of ") + cue("A2"))),
              ScriptDescriptor::integer(4));
    // An Audio cue without slices: no markers, and a last slice played once.
    EXPECT_EQ(runOk(inWorkspace(QStringLiteral("return {slice markers of a, last slice play count of a}")
                                    .prepend(QStringLiteral("set a to ") + cue("A1") + QLatin1Char('\n')))),
              ScriptDescriptor::list({ScriptDescriptor::list({}), ScriptDescriptor::integer(1)}));
}

TEST_F(WorkspaceModelTest, aStartedCueRunsForItsDurationOnTheClock) {
    EXPECT_FALSE(runningOf("G1"));
    EXPECT_EQ(elapsedOf("G1"), 0.0);
    command("start", "G1");
    EXPECT_TRUE(runningOf("G1"));
    EXPECT_TRUE(runningOf("M1")); // a Group starts its children
    // Time moves only through clock.advance, so elapsed compares exactly with the sums advanced.
    clock.advance(30.25);
    EXPECT_EQ(elapsedOf("G1"), 30.25);
    EXPECT_EQ(elapsedOf("A1"), 30.25);
    EXPECT_TRUE(row(QStringLiteral("A1")).running);
    EXPECT_EQ(row(QStringLiteral("A1")).elapsed, 30.25);
    // 30.25 + 89.75 = 120 s, G1's duration; on reaching it the cue stops and its elapsed goes back
    // to 0, and its child A1 ends with it.
    clock.advance(89.75); // 120 s: the end of the duration
    EXPECT_FALSE(runningOf("G1"));
    EXPECT_FALSE(runningOf("A1"));
    EXPECT_EQ(elapsedOf("G1"), 0.0);
}

TEST_F(WorkspaceModelTest, loadPreparesAtATimeWithoutStarting) {
    // Loading sets elapsed to 12.5 on the Group and its children without starting either.
    command("load", "G1", QStringLiteral(" time 12.5"));
    EXPECT_FALSE(runningOf("G1"));
    EXPECT_EQ(elapsedOf("G1"), 12.5);
    EXPECT_EQ(elapsedOf("M1"), 12.5);
    clock.advance(5.0);
    EXPECT_EQ(elapsedOf("G1"), 12.5); // a loaded cue waits
    command("start", "G1");
    clock.advance(2.0);
    // Resumes from the loaded time: 12.5 + 2.0 = 14.5, with the child following the Group.
    EXPECT_EQ(elapsedOf("G1"), 14.5);
    EXPECT_EQ(elapsedOf("A1"), 14.5);
    clock.advance(105.5); // 12.5 + 107.5 = 120: the end
    EXPECT_FALSE(runningOf("G1"));
}

// Loading a running cue stops it and its children and puts elapsed at the load time, 3.0 instead
// of 40.
TEST_F(WorkspaceModelTest, loadingAPlayingCueStopsItAtTheNewTime) {
    command("start", "G1");
    clock.advance(40.0);
    command("load", "G1", QStringLiteral(" time 3.0"));
    EXPECT_FALSE(runningOf("G1"));
    EXPECT_FALSE(runningOf("A1"));
    EXPECT_EQ(elapsedOf("G1"), 3.0);
}

TEST_F(WorkspaceModelTest, startingARunningCueChangesNothing) {
    command("start", "G1");
    clock.advance(10.0);
    command("start", "G1");
    clock.advance(1.0);
    // The second start neither restarts nor doubles the clock: 10 + 1 = 11, not 1.
    EXPECT_EQ(elapsedOf("G1"), 11.0);
}

// Panic stops the Group and both children and resets elapsed to 0, discarding the 8.0 it was
// loaded at.
TEST_F(WorkspaceModelTest, panicStopsTheCueAndItsChildren) {
    command("load", "G1", QStringLiteral(" time 8.0"));
    command("start", "G1");
    clock.advance(1.0);
    command("panic", "G1");
    EXPECT_FALSE(runningOf("G1"));
    EXPECT_FALSE(runningOf("M1"));
    EXPECT_FALSE(runningOf("A1"));
    EXPECT_EQ(elapsedOf("G1"), 0.0);
    // A panicked cue starts again from the top, not from the time it was loaded at.
    command("start", "G1");
    EXPECT_EQ(elapsedOf("G1"), 0.0);
    EXPECT_TRUE(runningOf("G1"));
}

// G2 has no duration of its own and runs while its child A2 runs: still running at 89 s, over at
// 90 s. N2, a Memo, ends as soon as it starts, so G3, holding only Memos, is over at once.
TEST_F(WorkspaceModelTest, aGroupWithoutDurationRunsWhileAChildRuns) {
    command("start", "G2");
    EXPECT_TRUE(runningOf("G2"));
    EXPECT_FALSE(runningOf("N2")); // a Memo cue has no action: it ends as it starts
    clock.advance(89.0);
    EXPECT_TRUE(runningOf("G2"));
    EXPECT_EQ(elapsedOf("G2"), 89.0);
    clock.advance(1.0);
    EXPECT_FALSE(runningOf("G2"));
    // A Group of Memo cues only is over at once.
    command("start", "G3");
    EXPECT_FALSE(runningOf("G3"));
}

// Active cues come in start order, each Group followed by its running children; N2 is absent
// because it had already ended. The last item is A1, whose parent is G1.
TEST_F(WorkspaceModelTest, activeCuesComeInTheOrderTheyStarted) {
    command("start", "G2");
    clock.advance(1.0);
    command("start", "G1");
    EXPECT_EQ(ids(QStringLiteral(
                  "set out to {}\nrepeat with c in (active cues as list)\n  set end of out to uniqueID of c\n"
                  "end repeat\nreturn out")),
              (QStringList{"G2", "A2", "G1", "M1", "A1"}));
    EXPECT_EQ(runText(inWorkspace(
                  QStringLiteral("return uniqueID of parent of last item of (active cues as list)"))),
              QStringLiteral("G1"));
}

// With M1 selected, make inserts the new cue right after it inside G1 (depth 1) and moves the
// selection to it; the new uniqueID is generated, so it is mapped to "new" before the order is
// compared.
TEST_F(WorkspaceModelTest, makeScriptCueFollowsTheSelectionAndBecomesIt) {
    standIn.select(QStringLiteral("M1"));
    const QString id = runText(inWorkspace(
        QStringLiteral("make type \"Script\"\nset newCue to last item of (selected as list)\n"
                       "set q number of newCue to \"T2\"\nset q name of newCue to \"Made\"\n"
                       "set script source of newCue to \"return 1\"\nreturn uniqueID of newCue")));
    QStringList order;
    for (const auto& r : standIn.cueRows())
        order << (r.uniqueID == id ? QStringLiteral("new") : r.uniqueID);
    EXPECT_EQ(order, (QStringList{"G1", "M1", "new", "A1", "G2", "A2", "N2", "G3", "N3", "X1"}));
    const auto made = row(id);
    EXPECT_EQ(made.type, QStringLiteral("Script"));
    EXPECT_EQ(made.number, QStringLiteral("T2"));
    EXPECT_EQ(made.name, QStringLiteral("Made"));
    EXPECT_EQ(made.depth, 1);
    EXPECT_TRUE(made.selected);
    EXPECT_FALSE(row(QStringLiteral("M1")).selected);
    // The generated id goes through toLatin1 to reach cue(), so it must be ASCII to be found
    // again.
    EXPECT_EQ(
        runText(inWorkspace(QStringLiteral("return script source of ") + cue(id.toLatin1().constData()))),
        QStringLiteral("return 1"));
}

// Deleting G1 also clears the selection; with nothing selected, make appends to the end of the
// first cue list at depth 0 and selects the new cue.
TEST_F(WorkspaceModelTest, makeWithoutSelectionAddsToTheEndOfTheFirstList) {
    runOk(inWorkspace(QStringLiteral("delete ") +
                      cue("G1"))); // the selected cue goes, and the selection with it
    EXPECT_EQ(runOk(inWorkspace(QStringLiteral("return count of (selected as list)"))),
              ScriptDescriptor::integer(0));
    runOk(inWorkspace(QStringLiteral("make type \"Script\"")));
    const auto rows = standIn.cueRows();
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows.back().type, QStringLiteral("Script"));
    EXPECT_EQ(rows.back().depth, 0);
    EXPECT_TRUE(rows.back().selected);
}

TEST_F(WorkspaceModelTest, deleteRemovesTheCueAndItsChildren) {
    // A variable still holding a deleted cue fails when read, with a message naming its id.
    const QString error = runError(inWorkspace(QStringLiteral("set g to ") + cue("G2") +
                                               QStringLiteral("\ndelete g\nreturn q name of g")));
    EXPECT_EQ(error, QStringLiteral("Can't get q name of cue id \"G2\": the cue has been deleted."));
    QStringList order;
    for (const auto& r : standIn.cueRows())
        order << r.uniqueID;
    // Deleting G2 also removed its children A2 and N2.
    EXPECT_EQ(order, (QStringList{"G1", "M1", "A1", "G3", "N3", "X1"}));
    // Looking a deleted cue up again fails at the lookup itself; the message shows "is" as "=".
    EXPECT_EQ(runError(inWorkspace(QStringLiteral("return ") + cue("A2"))),
              QStringLiteral("Can't get first cue whose uniqueID = \"A2\"."));
}

// An unknown id passed to select is ignored and the selection stays on G2. go starts the selected
// cue without moving the selection, start starts a cue by id, stopAll stops every cue including
// children such as A2, and panicAll stops what go started.
TEST_F(WorkspaceModelTest, theWindowSelectsStartsAndStops) {
    standIn.select(QStringLiteral("G2"));
    standIn.select(QStringLiteral("no such cue")); // ignored
    EXPECT_TRUE(row(QStringLiteral("G2")).selected);
    EXPECT_FALSE(row(QStringLiteral("G1")).selected);
    standIn.go();
    EXPECT_TRUE(row(QStringLiteral("G2")).running);
    EXPECT_TRUE(row(QStringLiteral("G2")).selected); // GO leaves the selection where it is
    standIn.start(QStringLiteral("G1"));
    EXPECT_TRUE(row(QStringLiteral("G1")).running);
    standIn.stopAll();
    EXPECT_FALSE(row(QStringLiteral("G1")).running);
    EXPECT_FALSE(row(QStringLiteral("A2")).running);
    standIn.go();
    standIn.panicAll();
    EXPECT_FALSE(row(QStringLiteral("G2")).running);
}

TEST_F(StandInTest, withoutWorkspacesQLabRunsEmpty) {
    // An empty workspaces array is valid: nothing to count, no rows, no front name, and go and
    // stopAll on nothing must return quietly.
    ASSERT_TRUE(standIn.loadWorkspaceJson(R"({"workspaces": []})", QString(), nullptr));
    EXPECT_EQ(runOk(QStringLiteral("tell application \"QLab\" to return count of workspaces")),
              ScriptDescriptor::integer(0));
    EXPECT_TRUE(standIn.cueRows().isEmpty());
    EXPECT_TRUE(standIn.frontWorkspaceName().isEmpty());
    standIn.go();
    standIn.stopAll();
}

TEST_F(StandInTest, theFirstWorkspaceIsTheFrontOne) {
    // Both workspaces use uniqueID "X": ids only need to be unique within one workspace. The first
    // one listed becomes the front workspace.
    ASSERT_TRUE(standIn.loadWorkspaceJson(R"({"workspaces": [
        {"name": "A", "cueLists": [{"cues": [{"uniqueID": "X", "type": "Memo"}]}]},
        {"name": "B", "cueLists": [{"cues": [{"uniqueID": "X", "type": "Memo"}]}]}]})",
                                          QString(), nullptr));
    EXPECT_EQ(runOk(QStringLiteral("tell application \"QLab\" to return count of workspaces")),
              ScriptDescriptor::integer(2));
    EXPECT_EQ(standIn.frontWorkspaceName(), QStringLiteral("A"));
}

// One malformed workspace and the exact error text it must produce.
struct JsonCase {
    const char* name;
    const char* json;
    const char* error;
};

std::ostream& operator<<(std::ostream& os, const JsonCase& c) {
    return os << c.name;
}

class WorkspaceJsonErrorTest : public StandInTest, public ::testing::WithParamInterface<JsonCase> {};

// A refused load returns false, fills error and leaves the workspace loaded before in place: still
// "Show" with 9 cues.
TEST_P(WorkspaceJsonErrorTest, namesTheFaultAndKeepsTheOldWorkspace) {
    load();
    QString error;
    EXPECT_FALSE(standIn.loadWorkspaceJson(QByteArray(GetParam().json), QString(), &error));
    EXPECT_EQ(error, QString::fromUtf8(GetParam().error));
    EXPECT_EQ(standIn.frontWorkspaceName(), QStringLiteral("Show"));
    EXPECT_EQ(standIn.cueRows().size(), 9);
}

// Wraps cue JSON in one workspace "W" with one cue list by literal concatenation, so the argument
// must be a string literal.
#define WS_WITH(cues) "{\"workspaces\": [{\"name\": \"W\", \"cueLists\": [{\"cues\": [" cues "]}]}]}"

// Cues are counted depth first across nesting, so C, inside B, is cue 3. The id appears in
// parentheses once the cue has one. Type names are case-sensitive ("group" is refused), a duration
// must not be negative, and a play count must be whole (1.5 fails). In notJson the input is 16
// characters long, so the offset reported is its end.
INSTANTIATE_TEST_SUITE_P(
    Workspace, WorkspaceJsonErrorTest,
    ::testing::Values(
        JsonCase{"notJson", "{\"workspaces\": [", "not JSON (unterminated array at offset 16)"},
        JsonCase{"noWorkspaces", "{}", "missing \"workspaces\" (an array)"},
        JsonCase{"missingType",
                 WS_WITH("{\"uniqueID\": \"A\", \"type\": \"Memo\"}, {\"uniqueID\": \"B\", \"type\": "
                         "\"Group\", \"cues\": [{\"uniqueID\": \"C\"}]}"),
                 "workspace \"W\": cue 3 (\"C\"): missing \"type\""},
        JsonCase{"missingUniqueID", WS_WITH("{\"type\": \"Memo\"}"),
                 "workspace \"W\": cue 1: missing \"uniqueID\""},
        JsonCase{
            "duplicateID",
            WS_WITH("{\"uniqueID\": \"A\", \"type\": \"Memo\"}, {\"uniqueID\": \"A\", \"type\": \"Audio\"}"),
            "workspace \"W\": cue 2 (\"A\"): uniqueID \"A\" is used twice"},
        JsonCase{"unknownType", WS_WITH("{\"uniqueID\": \"A\", \"type\": \"group\"}"),
                 "workspace \"W\": cue 1 (\"A\"): unknown type \"group\" (known: Group, MIDI File, Memo, "
                 "Audio, Script)"},
        JsonCase{"unknownField",
                 WS_WITH("{\"uniqueID\": \"A\", \"type\": \"Audio\", \"filetarget\": \"x.wav\"}"),
                 "workspace \"W\": cue 1: unknown field \"filetarget\""},
        JsonCase{"negativeDuration", WS_WITH("{\"uniqueID\": \"A\", \"type\": \"Audio\", \"duration\": -1}"),
                 "workspace \"W\": cue 1 (\"A\"): \"duration\" is not a number of seconds"},
        JsonCase{"badSlice",
                 WS_WITH("{\"uniqueID\": \"A\", \"type\": \"Audio\", \"sliceMarkers\": [[4.0, 1.5]]}"),
                 "workspace \"W\": cue 1 (\"A\"): a slice marker is not [time, play count]"},
        JsonCase{"childrenOfNonGroup", WS_WITH("{\"uniqueID\": \"A\", \"type\": \"Audio\", \"cues\": []}"),
                 "workspace \"W\": cue 1 (\"A\"): only a Group cue has \"cues\""},
        JsonCase{"unknownSelection",
                 "{\"workspaces\": [{\"name\": \"W\", \"selected\": [\"Z\"], \"cueLists\": []}]}",
                 "workspace \"W\": selected cue [\"Z\"] does not exist"},
        JsonCase{"notesNotText", WS_WITH("{\"uniqueID\": \"A\", \"type\": \"Memo\", \"notes\": 5}"),
                 "workspace \"W\": cue 1 (\"A\"): \"notes\" is not a text"}),
    [](const ::testing::TestParamInfo<JsonCase>& info) { return std::string(info.param.name); });

// Relative file targets resolve against the JSON file's own directory: "music/opening.mid" becomes
// a path inside the temporary directory.
TEST_F(StandInTest, aWorkspaceFileResolvesFileTargetsBesideItself) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("show.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kShowJson);
    file.close();
    QString error;
    ASSERT_TRUE(standIn.loadWorkspaceFile(path, &error)) << error.toStdString();
    EXPECT_EQ(
        runText(QStringLiteral("tell application \"QLab\" to tell front workspace to return POSIX path of "
                               "(file target of (first cue whose uniqueID is \"M1\"))")),
        QDir(dir.path()).filePath(QStringLiteral("music/opening.mid")));

    const QString missing = dir.filePath(QStringLiteral("none.json"));
    EXPECT_FALSE(standIn.loadWorkspaceFile(missing, &error));
    // Only the "path: " prefix is checked, as the rest of the text for an unopenable file is not
    // fixed here.
    EXPECT_TRUE(error.startsWith(missing + QStringLiteral(": "))) << error.toStdString();
    QFile bad(dir.filePath(QStringLiteral("bad.json")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write(WS_WITH("{\"type\": \"Memo\"}"));
    bad.close();
    EXPECT_FALSE(standIn.loadWorkspaceFile(bad.fileName(), &error));
    // Errors from a file are the same as from JSON, prefixed with the file's path and ": ".
    EXPECT_EQ(error, bad.fileName() + QStringLiteral(": workspace \"W\": cue 1: missing \"uniqueID\""));
}

TEST_F(StandInTest, aMidiFileCueWithoutItsFileIsFlaggedAndTheWorkspaceStillLoads) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("music")));
    QFile present(dir.filePath(QStringLiteral("music/present.mid")));
    ASSERT_TRUE(present.open(QIODevice::WriteOnly));
    present.close();
    const QByteArray json = R"({ "workspaces": [ { "name": "Show", "cueLists": [ { "uniqueID": "L", "cues": [
        { "uniqueID": "G1", "number": "1", "type": "Group", "cues": [
            { "uniqueID": "M1", "number": "1.1", "name": "Overture", "type": "MIDI File", "fileTarget": "music/gone.mid" } ] },
        { "uniqueID": "G2", "type": "Group", "cues": [
            { "uniqueID": "M2", "type": "MIDI File", "fileTarget": "music/present.mid" },
            { "uniqueID": "M3", "type": "MIDI File" },
            { "uniqueID": "M4", "type": "MIDI File", "fileTarget": "music" },
            { "uniqueID": "A4", "type": "Audio", "fileTarget": "music/gone.wav" } ] } ] } ] } ] })";
    QString error;
    QStringList warnings;
    // A missing or absent MIDI file is only a warning: the load succeeds, and paths resolve
    // against the directory passed in.
    ASSERT_TRUE(standIn.loadWorkspaceJson(json, dir.path(), &error, &warnings)) << error.toStdString();
    // Warnings come in cue order and name a cue by number and name when it has them, otherwise by
    // id. M4's target is a directory, so it counts as missing; the Audio cue A4's missing file
    // gives no warning.
    EXPECT_EQ(warnings,
              (QStringList{
                  QStringLiteral("workspace \"Show\", MIDI File cue 1.1 \"Overture\": its file %1 is missing")
                      .arg(dir.filePath(QStringLiteral("music/gone.mid"))),
                  QStringLiteral("workspace \"Show\", MIDI File cue id \"M3\": has no file target"),
                  QStringLiteral("workspace \"Show\", MIDI File cue id \"M4\": its file %1 is missing")
                      .arg(dir.filePath(QStringLiteral("music"))),
              }));
    // The row carries a short label for the problem; a cue whose file exists (M2) or that is not a
    // MIDI File cue (A4) has none.
    EXPECT_EQ(row(QStringLiteral("M1")).problem, QStringLiteral("file missing"));
    EXPECT_EQ(row(QStringLiteral("M2")).problem, QString());
    EXPECT_EQ(row(QStringLiteral("M3")).problem, QStringLiteral("no file target"));
    EXPECT_EQ(row(QStringLiteral("A4")).problem, QString());
    // The flagged cue is there for scripts as for the window.
    EXPECT_EQ(
        runText(QStringLiteral("tell application \"QLab\" to tell front workspace to return q number of "
                               "(first cue whose uniqueID is \"M1\")")),
        QStringLiteral("1.1"));
}

} // namespace
} // namespace tavro::standin
