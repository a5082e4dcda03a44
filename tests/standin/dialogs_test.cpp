// display dialog in the stand-in: what the responder is asked, and how OK, Cancel, a timeout
// and giving up end the dialog for the script.
#include "StandInHarness.h"

#include <QtConcurrent/QtConcurrentRun>

namespace tavro::standin {
namespace {

// A bar-number prompt inside the QLab tell blocks that sets every dialog parameter and returns the
// text typed. lastBar is the number 17, so the responder must receive it as the text 17. The
// 1000-second timeout block is what fills the request's timeout.
const QString kBarDialog =
    QStringLiteral("tell application id \"com.figure53.QLab.5\"\n"
                   "  tell front workspace\n"
                   "    set lastBar to 17\n"
                   "    with timeout of 1000 seconds\n"
                   "      set dialogResult to display dialog \"Enter bar number.\" default answer lastBar "
                   "with title \"Drevaline Sound Design\" "
                   "with icon 1 buttons {\"Cancel\", \"OK\"} default button \"OK\" cancel button \"Cancel\"\n"
                   "    end timeout\n"
                   "    set barNumber to text returned of dialogResult\n"
                   "  end tell\n"
                   "end tell\n"
                   "return barNumber");

// Loads the harness's workspace before each test; most tests here need only the responder, but the
// last one starts G1.
class DialogTest : public StandInTest {
protected:
    void SetUp() override { load(); }
};

// One OK with 24 is queued. The single request records the prompt, icon 1 as a number, both
// buttons in order, and no giving-up time, since none was asked.
TEST_F(DialogTest, theResponderGetsEveryParameter) {
    dialogs.push(okReply(QStringLiteral("24")));
    EXPECT_EQ(runText(kBarDialog), QStringLiteral("24"));
    ASSERT_EQ(dialogs.requests().size(), 1);
    const DialogRequest r = dialogs.requests().front();
    EXPECT_EQ(r.text, QStringLiteral("Enter bar number."));
    EXPECT_EQ(r.defaultAnswer, std::optional<QString>(QStringLiteral("17")));
    EXPECT_EQ(r.title, QStringLiteral("Drevaline Sound Design"));
    EXPECT_EQ(r.icon, std::optional<int>(1));
    EXPECT_EQ(r.buttons, (QStringList{"Cancel", "OK"}));
    EXPECT_EQ(r.defaultButton, QStringLiteral("OK"));
    EXPECT_EQ(r.cancelButton, QStringLiteral("Cancel"));
    EXPECT_EQ(r.timeoutSeconds, std::optional<double>(1000.0));
    EXPECT_FALSE(r.givingUpAfterSeconds);
}

// The typed text, leading space, quotes and backslash included, is returned without trimming or
// unescaping.
TEST_F(DialogTest, theTypedTextComesBackAsTyped) {
    dialogs.push(okReply(QStringLiteral(" 12 \"b\"\\")));
    EXPECT_EQ(runText(kBarDialog), QStringLiteral(" 12 \"b\"\\"));
}

// Both a Cancel reply and an OK reply that presses the button named Cancel end the script the same
// way, because the script names Cancel as its cancel button.
TEST_F(DialogTest, cancelEndsTheScriptWithUserCanceled) {
    dialogs.push(cancelReply());
    EXPECT_EQ(runError(kBarDialog), QStringLiteral("User canceled."));
    // The cancel button pressed by name is the same Cancel.
    dialogs.push(okReply(QString(), QStringLiteral("Cancel")));
    EXPECT_EQ(runError(kBarDialog), QStringLiteral("User canceled."));
}

// Cancel is AppleScript's error -128 with the message User canceled., so a try block sees both.
TEST_F(DialogTest, cancelCanBeCaughtWithItsNumber) {
    dialogs.push(cancelReply());
    EXPECT_EQ(runText(QStringLiteral(
                  "try\n  display dialog \"x\"\non error m number n\n  return m & \" \" & n\nend try")),
              QStringLiteral("User canceled. -128"));
}

// A timed-out reply under a with timeout block is an error, unlike the same reply with giving up
// after.
TEST_F(DialogTest, noAnswerBeforeTheTimeoutFailsTheScript) {
    dialogs.push(timedOutReply());
    EXPECT_EQ(runError(kBarDialog), QStringLiteral("AppleEvent timed out."));
}

// The 5-second block has ended before the dialog, so the 60 seconds in force at that point is
// recorded. Outside any block, no timeout is recorded.
TEST_F(DialogTest, theInnermostTimeoutHolds) {
    dialogs.push(okReply());
    runOk(QStringLiteral("with timeout of 60 seconds\n  with timeout of 5 seconds\n  end timeout\n  display "
                         "dialog \"x\"\nend timeout"));
    EXPECT_EQ(dialogs.requests().back().timeoutSeconds, std::optional<double>(60.0));
    dialogs.push(okReply());
    runOk(QStringLiteral("display dialog \"x\""));
    EXPECT_FALSE(dialogs.requests().back().timeoutSeconds);
}

// The same timed-out reply with giving up after 3 returns a record with an empty button and gave
// up true.
TEST_F(DialogTest, givingUpIsAnAnswerNotAnError) {
    dialogs.push(timedOutReply());
    EXPECT_EQ(
        runOk(QStringLiteral("display dialog \"x\" giving up after 3")),
        ScriptDescriptor::record({{QStringLiteral("button returned"), ScriptDescriptor::text(QString())},
                                  {QStringLiteral("gave up"), ScriptDescriptor::boolean(true)}}));
    EXPECT_EQ(dialogs.requests().back().givingUpAfterSeconds, std::optional<double>(3.0));
}

// With no buttons given, the request's list is empty, yet OK and Cancel are named as default and
// cancel button. The result record holds only button returned, with no text returned or gave up.
TEST_F(DialogTest, theStandardDialogHasCancelAndOK) {
    dialogs.push(okReply());
    EXPECT_EQ(
        runOk(QStringLiteral(
            "tell application id \"com.figure53.QLab.5\" to tell front workspace\n"
            "  display dialog \"Tavro Cue has been reset - please give it a hotkey trigger!\"\nend tell")),
        ScriptDescriptor::record({{QStringLiteral("button returned"), ScriptDescriptor::text("OK")}}));
    const DialogRequest r = dialogs.requests().back();
    EXPECT_TRUE(r.buttons.isEmpty());
    EXPECT_EQ(r.defaultButton, QStringLiteral("OK"));
    EXPECT_EQ(r.cancelButton, QStringLiteral("Cancel"));
    EXPECT_FALSE(r.defaultAnswer);
}

// default button 2 counts from 1, naming Now. With no Cancel in the list there is no cancel
// button, so pressing Later is an ordinary answer.
TEST_F(DialogTest, buttonsWithoutCancelHaveNoCancelButton) {
    dialogs.push(okReply(QString(), QStringLiteral("Later")));
    EXPECT_EQ(runText(QStringLiteral("return button returned of (display dialog \"x\" buttons {\"Later\", "
                                     "\"Now\"} default button 2)")),
              QStringLiteral("Later"));
    EXPECT_EQ(dialogs.requests().back().defaultButton, QStringLiteral("Now"));
    EXPECT_TRUE(dialogs.requests().back().cancelButton.isEmpty());
}

// The real 12.5 is shown as the text 12.5, and the script goes on to compare it as a number.
TEST_F(DialogTest, aNumberIsShownAsText) {
    dialogs.push(okReply());
    runOk(QStringLiteral("set elapsed to 12.5\ndisplay dialog elapsed\nreturn elapsed > 1"));
    EXPECT_EQ(dialogs.requests().back().text, QStringLiteral("12.5"));
}

// The bar dialog runs on a pool thread, and hold() keeps the queued 9 back until release(). This
// lets the test thread run another script while the dialog is open, then collect the first
// script's result.
TEST_F(DialogTest, otherScriptsRunWhileADialogWaits) {
    standIn.start(QStringLiteral("G1"));
    dialogs.hold();
    dialogs.push(okReply(QStringLiteral("9")));
    QFuture<ScriptOutcome> waiting = QtConcurrent::run([this] { return standIn.run(kBarDialog); });
    // Waits until the dialog is showing, so the next script truly overlaps it.
    ASSERT_TRUE(dialogs.waitForShowing());
    // The running check from the background answers while the bar dialog is open.
    EXPECT_EQ(runText(QStringLiteral("tell application id \"com.figure53.QLab.5\" to tell front workspace\n"
                                     "  return running of (first cue whose uniqueID is \"G1\")\nend tell")),
              QStringLiteral("true"));
    dialogs.release();
    const ScriptOutcome outcome = waiting.result();
    EXPECT_EQ(outcome.result.stringValue(), std::optional<QString>(QStringLiteral("9")));
}

} // namespace
} // namespace tavro::standin
