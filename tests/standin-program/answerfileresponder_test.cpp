// The stand-in program's test-only dialog answers: read from a file, given out in order.
#include "base/Printer.h"
#include "qlab5-standin/AnswerFileResponder.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>
#include <gtest/gtest.h>

using namespace tavro;
using namespace tavro::standin;

namespace {

// Every call writes answers.json in the same directory, so a later call replaces the earlier
// contents; EXPECT lets the test go on if the open fails.
QString writeAnswers(const QTemporaryDir& dir, const QByteArray& contents) {
    const QString path = dir.filePath("answers.json");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
    return path;
}

// Answers are used once each and in file order; when none are left, every further dialog is
// cancelled.
TEST(AnswerFileResponderTest, AnswersInOrderThenCancelsAndSaysSo) {
    QTemporaryDir dir;
    AnswerFileResponder responder;
    QString error;
    ASSERT_TRUE(
        responder.load(writeAnswers(dir, R"([{"button": "OK", "text": "14"}, {"cancel": true}])"), &error))
        << error.toStdString();

    DialogRequest bar;
    bar.text = "Enter bar number.";
    bar.defaultAnswer = "1";
    DialogRequest message;
    message.text = "Bar number 99 not found.";

    PrintCapture capture;
    // The first entry gives its button and its text, and each dialog prints one line with its
    // text, default answer and reply.
    const DialogReply first = responder.ask(bar);
    EXPECT_EQ(first.kind, DialogReply::Kind::Button);
    EXPECT_EQ(first.buttonReturned, "OK");
    EXPECT_EQ(first.textReturned, "14");
    EXPECT_EQ(responder.ask(message).kind, DialogReply::Kind::Cancelled);
    EXPECT_EQ(responder.ask(message).kind, DialogReply::Kind::Cancelled); // none left
    EXPECT_EQ(capture.lines(),
              QStringList({"dialog \"Enter bar number.\" with default answer \"1\": OK with \"14\"",
                           "dialog \"Bar number 99 not found.\": cancelled",
                           "dialog \"Bar number 99 not found.\": cancelled"}));
}

// A hold entry blocks the dialog, so it is asked on another thread while this one waits up to 30
// seconds for the held line.
TEST(AnswerFileResponderTest, AHeldDialogStaysOpenUntilTheProgramClosesThenEveryDialogIsCancelled) {
    QTemporaryDir dir;
    AnswerFileResponder responder;
    QString error;
    ASSERT_TRUE(responder.load(writeAnswers(dir, R"([{"hold": true}, {"button": "OK"}])"), &error))
        << error.toStdString();
    DialogRequest message;
    message.text = "Bar number 99 not found.";

    PrintCapture capture;
    auto held = QtConcurrent::run([&] { return responder.ask(message); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !capture.lines().isEmpty(); }, 30000));
    EXPECT_EQ(capture.lines(), QStringList{"dialog \"Bar number 99 not found.\": held open"});
    EXPECT_FALSE(held.isFinished());

    // shutdown releases the held dialog as cancelled, and from then on every dialog is cancelled
    // even though an OK answer remains.
    responder.shutdown();
    EXPECT_EQ(held.result().kind, DialogReply::Kind::Cancelled);
    EXPECT_EQ(responder.ask(message).kind, DialogReply::Kind::Cancelled); // its OK is never given
    EXPECT_EQ(capture.lines(), QStringList({"dialog \"Bar number 99 not found.\": held open",
                                            "dialog \"Bar number 99 not found.\": cancelled",
                                            "dialog \"Bar number 99 not found.\": cancelled"}));
}

TEST(AnswerFileResponderTest, AFileOfAnythingElseIsRefusedNamingIt) {
    QTemporaryDir dir;
    // Refused are a button that is not a string, a file that is not a list, cancel with text, hold
    // set to false and cut JSON; each error starts with the file's path.
    for (const QByteArray& contents : {QByteArray("[{\"button\": 1}]"), QByteArray("{}"),
                                       QByteArray("[{\"cancel\": true, \"text\": \"x\"}]"),
                                       QByteArray("[{\"hold\": false}]"), QByteArray("[")}) {
        AnswerFileResponder responder;
        QString error;
        const QString path = writeAnswers(dir, contents);
        EXPECT_FALSE(responder.load(path, &error)) << contents.toStdString();
        EXPECT_TRUE(error.startsWith(path + ": ")) << error.toStdString();
    }
    AnswerFileResponder responder;
    QString error;
    // A file that cannot be read is refused too, with its name in the error.
    EXPECT_FALSE(responder.load(dir.filePath("missing.json"), &error));
    EXPECT_TRUE(error.contains("missing.json"));
}

} // namespace
