/*
 * Drives QtDialogResponder the way scripts do: each request is asked from a QtConcurrent worker,
 * while the dialog appears as a child of m_window on the test's thread, where QTest::qWaitFor
 * keeps events flowing. The helpers find a visible dialog by the text of its dialogText label,
 * then click its buttons or type into its dialogField as a user would. Every ask's future is kept,
 * so TearDown can shut the responder down and then wait for each ask to return. Tests cover the
 * standard and typed dialogs, cancelling by button or Escape, time limits, several open dialogs,
 * shutdown, and an ask made on the GUI thread itself.
 */
#include "qlab5-standin/QtDialogResponder.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>
#include <gtest/gtest.h>

using namespace tavro::standin;

namespace {

// Upper bound for each wait; a wait ends as soon as its condition holds.
constexpr int kWaitMs = 30'000;

class QtDialogResponderTest : public ::testing::Test {
protected:
    void TearDown() override {
        // shutdown comes first because it cancels any dialog still open. The futures waited on
        // next can then finish instead of blocking forever.
        m_responder.shutdown();
        for (auto& f : m_asks)
            f.waitForFinished();
    }

    // Asks from a worker thread, as a script does; the dialog shows on this thread.
    QFuture<DialogReply> ask(DialogRequest request) {
        // The request is captured by value because the worker may run after this call returns.
        m_asks.append(QtConcurrent::run([this, request] { return m_responder.ask(request); }));
        return m_asks.last();
    }

    QList<QDialog*> openDialogs() const {
        QList<QDialog*> open;
        // Only visible dialogs count, so a closed dialog that has not yet been deleted is ignored.
        for (QDialog* d : m_window.findChildren<QDialog*>())
            if (d->isVisible())
                open.append(d);
        return open;
    }

    QDialog* waitForDialogWithText(const QString& text) {
        QDialog* found = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] {
                // When two open dialogs share the text, the last one found is returned.
                for (QDialog* d : openDialogs()) {
                    auto* label = d->findChild<QLabel*>("dialogText");
                    if (label && label->text() == text)
                        found = d;
                }
                return found != nullptr;
            },
            kWaitMs);
        return shown ? found : nullptr;
    }

    static QPushButton* button(QDialog* dialog, const QString& name) {
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (b->text() == name)
                return b;
        return nullptr;
    }

    static QStringList buttonNames(QDialog* dialog) {
        QStringList names;
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            names << b->text();
        return names;
    }

    static DialogReply wait(QFuture<DialogReply> f) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return f.isFinished(); }, kWaitMs));
        // On timeout it returns a default reply instead of blocking in result().
        return f.isFinished() ? f.result() : DialogReply{};
    }

    QWidget m_window;
    // Dialogs are parented to m_window, which is how openDialogs finds them. m_window is declared
    // first, so it is destroyed after the responder.
    QtDialogResponder m_responder{&m_window};
    QList<QFuture<DialogReply>> m_asks;
};

// OK as the default and Cancel as the cancel button, with no buttons list. The first test shows
// this yields Cancel, then OK.
DialogRequest standard(const QString& text) {
    DialogRequest r;
    r.text = text;
    r.defaultButton = "OK";
    r.cancelButton = "Cancel";
    return r;
}

TEST_F(QtDialogResponderTest, TheStandardDialogShowsCancelAndOKAndAnswersTheButton) {
    DialogRequest r = standard("Tavro Cue has been reset - please give it a hotkey trigger!");
    r.title = "Tavro";
    auto reply = ask(r);
    QDialog* dialog = waitForDialogWithText(r.text);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Tavro");
    EXPECT_EQ(buttonNames(dialog), (QStringList{"Cancel", "OK"}));
    EXPECT_TRUE(button(dialog, "OK")->isDefault());
    // Without a defaultAnswer, no text field is shown.
    EXPECT_EQ(dialog->findChild<QLineEdit*>(), nullptr);

    QTest::mouseClick(button(dialog, "OK"), Qt::LeftButton);
    const DialogReply got = wait(reply);
    EXPECT_EQ(got.kind, DialogReply::Kind::Button);
    EXPECT_EQ(got.buttonReturned, "OK");
    EXPECT_TRUE(QTest::qWaitFor([&] { return openDialogs().isEmpty(); }, kWaitMs));
}

TEST_F(QtDialogResponderTest, TheBarDialogReturnsTheTypedTextWithTheDefaultButton) {
    DialogRequest r = standard("Enter bar number.");
    r.title = "Drevaline Sound Design";
    r.defaultAnswer = "12";
    r.icon = 1;
    r.buttons = {"Cancel", "OK"};
    r.timeoutSeconds = 1000.0;
    auto reply = ask(r);
    QDialog* dialog = waitForDialogWithText(r.text);
    ASSERT_NE(dialog, nullptr);
    auto* field = dialog->findChild<QLineEdit*>("dialogField");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), "12");

    // Typing replaces the default 12 with 5, and Return presses the default OK. The reply
    // therefore carries both the button and the text.
    field->selectAll();
    QTest::keyClicks(field, "5");
    QTest::keyClick(field, Qt::Key_Return); // the default button
    const DialogReply got = wait(reply);
    EXPECT_EQ(got.kind, DialogReply::Kind::Button);
    EXPECT_EQ(got.buttonReturned, "OK");
    EXPECT_EQ(got.textReturned, "5");
}

struct CancelCase {
    const char* name;
    QStringList buttons;
    QString cancelButton;
    bool pressEscape; // otherwise the cancel button is clicked
};

void PrintTo(const CancelCase& c, std::ostream* os) {
    *os << c.name;
}

class QtDialogResponderCancelTest : public QtDialogResponderTest,
                                    public ::testing::WithParamInterface<CancelCase> {};

TEST_P(QtDialogResponderCancelTest, TheCancelButtonAndEscapeCancel) {
    DialogRequest r;
    r.text = GetParam().name;
    r.buttons = GetParam().buttons;
    r.cancelButton = GetParam().cancelButton;
    auto reply = ask(r);
    QDialog* dialog = waitForDialogWithText(r.text);
    ASSERT_NE(dialog, nullptr);
    if (GetParam().pressEscape)
        QTest::keyClick(dialog, Qt::Key_Escape);
    else
        QTest::mouseClick(button(dialog, GetParam().cancelButton), Qt::LeftButton);
    // Either way the reply kind is Cancelled, not a Button reply naming the cancel button.
    EXPECT_EQ(wait(reply).kind, DialogReply::Kind::Cancelled);
}

const CancelCase kCancelCases[] = {
    {"StandardCancelClicked", {}, "Cancel", false},
    {"StandardEscape", {}, "Cancel", true},
    {"OwnCancelButtonClicked", {"Stop", "Go on"}, "Stop", false},
    {"OwnCancelButtonEscape", {"Stop", "Go on"}, "Stop", true},
};

INSTANTIATE_TEST_SUITE_P(Ways, QtDialogResponderCancelTest, ::testing::ValuesIn(kCancelCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(QtDialogResponderTest, WithoutACancelButtonEscapeDoesNothing) {
    DialogRequest r;
    r.text = "Only one way out";
    r.buttons = {"Done"};
    auto reply = ask(r);
    QDialog* dialog = waitForDialogWithText(r.text);
    ASSERT_NE(dialog, nullptr);
    QTest::keyClick(dialog, Qt::Key_Escape);
    // Lets the Escape event be handled before checking that the dialog stayed open and unanswered.
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(reply.isFinished());
    QTest::mouseClick(button(dialog, "Done"), Qt::LeftButton);
    EXPECT_EQ(wait(reply).buttonReturned, "Done");
}

struct LimitCase {
    const char* name;
    // Two separate limits; the dialog closes at whichever comes first.
    std::optional<double> givingUpAfter;
    std::optional<double> timeout;
};

void PrintTo(const LimitCase& c, std::ostream* os) {
    *os << c.name;
}

class QtDialogResponderLimitTest : public QtDialogResponderTest,
                                   public ::testing::WithParamInterface<LimitCase> {};

TEST_P(QtDialogResponderLimitTest, TheDialogClosesItselfAtItsLimit) {
    DialogRequest r = standard(GetParam().name);
    r.givingUpAfterSeconds = GetParam().givingUpAfter;
    r.timeoutSeconds = GetParam().timeout;
    auto reply = ask(r);
    ASSERT_NE(waitForDialogWithText(r.text), nullptr);
    EXPECT_EQ(wait(reply).kind, DialogReply::Kind::TimedOut);
    EXPECT_TRUE(QTest::qWaitFor([&] { return openDialogs().isEmpty(); }, kWaitMs));
}

// 0.2 ends well within the wait. The last case pairs a long giving-up time with a short timeout to
// show that the earlier limit wins.
const LimitCase kLimits[] = {
    {"GivingUpAfter", 0.2, std::nullopt},
    {"WithTimeout", std::nullopt, 0.2},
    {"TheEarlierOfBoth", 1000.0, 0.2},
};

INSTANTIATE_TEST_SUITE_P(Limits, QtDialogResponderLimitTest, ::testing::ValuesIn(kLimits),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(QtDialogResponderTest, DialogsAreAnsweredInAnyOrder) {
    auto first = ask(standard("first"));
    auto second = ask(standard("second"));
    QDialog* firstDialog = waitForDialogWithText("first");
    QDialog* secondDialog = waitForDialogWithText("second");
    ASSERT_NE(firstDialog, nullptr);
    ASSERT_NE(secondDialog, nullptr);

    QTest::mouseClick(button(firstDialog, "OK"), Qt::LeftButton);
    EXPECT_EQ(wait(first).buttonReturned, "OK");
    // Answering the first dialog leaves the second open and its ask pending.
    EXPECT_FALSE(second.isFinished());
    EXPECT_TRUE(secondDialog->isVisible());

    QTest::mouseClick(button(secondDialog, "OK"), Qt::LeftButton);
    EXPECT_EQ(wait(second).buttonReturned, "OK");
}

TEST_F(QtDialogResponderTest, ShutdownCancelsOpenAndLaterDialogs) {
    auto open = ask(standard("open at shutdown"));
    ASSERT_NE(waitForDialogWithText("open at shutdown"), nullptr);
    m_responder.shutdown();
    EXPECT_EQ(wait(open).kind, DialogReply::Kind::Cancelled);
    EXPECT_TRUE(QTest::qWaitFor([&] { return openDialogs().isEmpty(); }, kWaitMs));

    // An ask after shutdown is cancelled without showing anything. processEvents gives a stray
    // dialog the chance to appear before the check.
    EXPECT_EQ(wait(ask(standard("after shutdown"))).kind, DialogReply::Kind::Cancelled);
    QCoreApplication::processEvents();
    EXPECT_TRUE(openDialogs().isEmpty());
}

TEST_F(QtDialogResponderTest, AnAskOnTheGuiThreadKeepsTheWindowAlive) {
    // The click is queued before the blocking ask, so it can run only if ask keeps processing
    // events on this thread while it waits. If no dialog appears, shutdown releases the ask so the
    // test cannot hang.
    QTimer::singleShot(0, &m_window, [this] {
        QDialog* dialog = waitForDialogWithText("asked on the GUI thread");
        if (!dialog) {
            ADD_FAILURE() << "no dialog";
            m_responder.shutdown();
            return;
        }
        QTest::mouseClick(button(dialog, "OK"), Qt::LeftButton);
    });
    const DialogReply got = m_responder.ask(standard("asked on the GUI thread"));
    EXPECT_EQ(got.kind, DialogReply::Kind::Button);
    EXPECT_EQ(got.buttonReturned, "OK");
}

} // namespace
