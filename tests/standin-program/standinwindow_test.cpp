/*
 * Drives a StandInWindow built over a StandIn loaded from inline JSON, with a manual clock and
 * stubs that answer no dialogs and fail every send to the application. The fixture finds widgets
 * by object name ("cues", "go", "stop", "hotKey", "messages") and reads the tree's columns:
 * number, name, type, state and elapsed time. The tests cover selection in both directions, where
 * a model change reaches the window only through refresh(). They also cover the Go and Stop
 * buttons, the messages a failing Script cue produces, the flag on a missing file, the cap on kept
 * messages and the hot key that fires the cue numbered "Tavro".
 */
#include "base/Clock.h"
#include "base/Printer.h"
#include "qlab5-standin/StandIn.h"
#include "qlab5-standin/StandInWindow.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace tavro;
using namespace tavro::standin;

namespace {

class NoDialogs final : public DialogResponder {
public:
    // Returns a default DialogReply for every request; none of these tests expect a dialog.
    DialogReply ask(const DialogRequest&) override { return {}; }
};

class NoTavro final : public TavroLink {
public:
    // Every command fails, so any Script cue that calls the application ends in an error the
    // window has to report.
    ScriptOutcome send(const QString&, const QVariantMap&) override {
        return ScriptOutcome::runFailed("Tavro is not running.");
    }
};

// G1 starts selected and has two children, a Memo whose notes hold four comma-separated fields and
// an Audio cue. G2 is an empty Group that serves as a second selectable row.
const char* const kWorkspace = R"({ "workspaces": [ { "name": "Window Test", "selected": ["G1"], "cueLists": [
  { "name": "Main Cue List", "uniqueID": "L1", "cues": [
    { "uniqueID": "G1", "number": "1", "name": "Song", "type": "Group", "duration": 60.0, "cues": [
      { "uniqueID": "N1", "number": "1.1", "name": "Score", "type": "Memo", "notes": "1, 120, 4, 4" },
      { "uniqueID": "A1", "number": "1.2", "name": "Song audio", "type": "Audio", "duration": 60.0 } ] },
    { "uniqueID": "G2", "number": "2", "name": "Another song", "type": "Group", "duration": 30.0, "cues": [] } ] } ] } ] })";

class StandInWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        // The window is built after loading, so its constructor already fills the tree from this
        // workspace with no refresh.
        ASSERT_TRUE(m_standIn.loadWorkspaceJson(kWorkspace, QString(), &error)) << error.toStdString();
        m_window = std::make_unique<StandInWindow>(m_standIn);
        // Every row lookup depends on the tree being named "cues", so the fixture stops here
        // without it.
        m_cues = m_window->findChild<QTreeWidget*>("cues");
        ASSERT_NE(m_cues, nullptr);
    }

    // Finds a row by its number in column 0, nested rows included, and returns the first match or
    // nullptr. Numbers are unique in both workspaces used here, so the first match is the only
    // one.
    QTreeWidgetItem* row(const QString& number) const {
        const auto found = m_cues->findItems(number, Qt::MatchExactly | Qt::MatchRecursive, 0);
        return found.isEmpty() ? nullptr : found.first();
    }

    // Reads the selection from the model rather than from the tree; an unknown id counts as not
    // selected.
    bool selectedInModel(const QString& id) const {
        for (const auto& r : m_standIn.cueRows())
            if (r.uniqueID == id)
                return r.selected;
        return false;
    }

    void click(const char* button) {
        QTest::mouseClick(m_window->findChild<QPushButton*>(button), Qt::LeftButton);
    }

    // Declared before m_standIn, which is built from references to the clock and both stubs. They
    // are therefore constructed first and destroyed last, and m_window is destroyed before the
    // StandIn it shows.
    ManualClock m_clock;
    NoDialogs m_dialogs;
    NoTavro m_tavro;
    StandIn m_standIn{m_dialogs, m_tavro, m_clock};
    std::unique_ptr<StandInWindow> m_window;
    QTreeWidget* m_cues = nullptr;
};

TEST_F(StandInWindowTest, ShowsTheFrontWorkspacesCuesWithTheirChildren) {
    EXPECT_TRUE(m_window->findChild<QLabel*>()->text().contains("Window Test"));
    ASSERT_EQ(m_cues->topLevelItemCount(), 2);
    QTreeWidgetItem* song = m_cues->topLevelItem(0);
    EXPECT_EQ(song->text(0), "1");
    EXPECT_EQ(song->text(1), "Song");
    EXPECT_EQ(song->text(2), "Group");
    ASSERT_EQ(song->childCount(), 2);
    EXPECT_EQ(song->child(0)->text(2), "Memo");
    EXPECT_EQ(song->child(1)->text(1), "Song audio");
    // G1 is selected because the workspace JSON lists it under "selected".
    EXPECT_TRUE(song->isSelected());
}

TEST_F(StandInWindowTest, TheSelectionGoesBothWays) {
    // Changing the tree's current item updates the model at once, with no refresh needed.
    m_cues->setCurrentItem(row("2"));
    EXPECT_TRUE(selectedInModel("G2"));
    EXPECT_FALSE(selectedInModel("G1"));

    // A script changes QLab's selection: the window follows at its next refresh.
    m_standIn.select("A1");
    m_window->refresh();
    EXPECT_TRUE(row("1.2")->isSelected());
    EXPECT_FALSE(row("2")->isSelected());
}

TEST_F(StandInWindowTest, GoStartsTheSelectedCueAndStopEndsIt) {
    m_cues->setCurrentItem(row("1"));
    click("go");
    // 12.34 seconds appears in the elapsed column as 0:12.3: minutes, then seconds to one decimal.
    m_clock.advance(12.34);
    m_window->refresh();
    EXPECT_EQ(row("1")->text(3), "running");
    EXPECT_EQ(row("1")->text(4), "0:12.3");
    // Only the started cue shows a state; the other rows stay blank.
    EXPECT_EQ(row("2")->text(3), "");

    // Stop clears the state without a refresh call, as the next check shows.
    click("stop");
    EXPECT_EQ(row("1")->text(3), "");
}

// T1 is the main Script cue numbered "Tavro", whose script calls the application that NoTavro
// makes fail. S2 has no number, and its script needs nothing outside. M1 points at an absolute
// path that doesn't exist.
const char* const kTroubledWorkspace =
    R"({ "workspaces": [ { "name": "Troubled", "selected": ["T1"], "cueLists": [
  { "uniqueID": "L1", "cues": [
    { "uniqueID": "T1", "number": "Tavro", "name": "Main", "type": "Script",
      "scriptSource": "tell application \"Tavro\" to run Tavro" },
    { "uniqueID": "S2", "type": "Script", "scriptSource": "set x to 1" },
    { "uniqueID": "M1", "number": "4", "type": "MIDI File", "fileTarget": "/nowhere/song.mid" } ] } ] } ] })";

TEST_F(StandInWindowTest, AScriptCueWhoseScriptFailsShowsItsErrorAndPrintsIt) {
    PrintCapture printed;
    // Reloading replaces the fixture's workspace. A null error pointer is accepted.
    ASSERT_TRUE(m_standIn.loadWorkspaceJson(kTroubledWorkspace, QString(), nullptr));
    m_window->refresh();
    auto* messages = m_window->findChild<QLabel*>("messages");
    ASSERT_NE(messages, nullptr);
    // The label stays hidden while it has nothing to show, even with the missing-file cue loaded.
    EXPECT_TRUE(messages->isHidden());

    m_standIn.start("S2"); // ends well: nothing to show
    // Go starts the selected cue, T1, whose call to the application fails.
    click("go");
    // Waits until the started Script cues have ended before their outcome is checked.
    ASSERT_TRUE(m_standIn.waitForScriptCues(30000));
    const QString expected = R"(Script cue Tavro "Main" failed: Tavro got an error: Tavro is not running.)";
    // The failure reaches the window through the event loop, so qWaitFor pumps events until the
    // label shows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages->isHidden(); }, 30000));
    QCoreApplication::processEvents(); // both cues' ends have been delivered
    // Only T1's failure is shown, since S2 succeeded.
    EXPECT_EQ(messages->text(), expected);
    // The same text is printed with the program's prefix.
    EXPECT_EQ(printed.lines(), QStringList{"QLab 5 stand-in: " + expected});
    m_window->refresh();
    EXPECT_EQ(row("Tavro")->text(3), ""); // the cue has ended
}

TEST_F(StandInWindowTest, AMidiFileCueWhoseFileIsMissingIsFlaggedInItsRow) {
    ASSERT_TRUE(m_standIn.loadWorkspaceJson(kTroubledWorkspace, QString(), nullptr));
    m_window->refresh();
    // After a refresh, a MIDI File cue whose absolute file doesn't exist is flagged in the state
    // column.
    EXPECT_EQ(row("4")->text(3), "file missing");
}

TEST_F(StandInWindowTest, KeepsTheLastFewMessages) {
    // Seven messages go in, and only the newest five are kept, oldest first: messages 1 and 2 drop
    // out.
    for (int i = 1; i <= 7; ++i)
        m_window->showMessage(QString("message %1").arg(i));
    EXPECT_EQ(m_window->messages(),
              (QStringList{"message 3", "message 4", "message 5", "message 6", "message 7"}));
    // The label shows exactly the kept messages, joined by newlines.
    EXPECT_EQ(m_window->findChild<QLabel*>("messages")->text(), m_window->messages().join('\n'));
}

} // namespace

// The operator's hot key fires the Tavro cue with the music cue still selected: the cue's `run`
// then asks about the music cue, not about the Script cue itself.
TEST_F(StandInWindowTest, TheHotKeyFiresTheTavroCueAndKeepsTheSelection) {
    ASSERT_TRUE(m_standIn.loadWorkspaceJson(kTroubledWorkspace, QString(), nullptr));
    // M1 is selected first, so firing T1 through the hot key has a selection to keep.
    m_standIn.select("M1");
    m_window->refresh();

    auto* hotKey = m_window->findChild<QPushButton*>("hotKey");
    ASSERT_NE(hotKey, nullptr);
    EXPECT_EQ(hotKey->shortcut(), QKeySequence(Qt::Key_T));
    click("hotKey");
    ASSERT_TRUE(m_standIn.waitForScriptCues(30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_window->messages().isEmpty(); }, 30000));
    // NoTavro makes T1 fail, so a failure message is the sign that the hot key fired it.
    EXPECT_TRUE(m_window->messages().first().startsWith(R"(Script cue Tavro "Main" failed)"));
    EXPECT_TRUE(selectedInModel("M1"));
}

// The default workspace has no cue numbered "Tavro", so the hot key only adds a message saying so.
TEST_F(StandInWindowTest, TheHotKeyWithoutATavroCueSaysSo) {
    click("hotKey");
    EXPECT_EQ(m_window->messages(), QStringList{R"(No cue is numbered "Tavro" to fire from its hot key)"});
}
