/*
 * Checks how AppConsole builds its log text. Each call to log adds its message and one line feed,
 * but only when the main thread's event queue runs, and each added message emits logTextChanged
 * once. Messages logged from a worker thread arrive whole and in order, and the signal fires on
 * the main thread. The message text is taken at the time of the call.
 */
#include "base/AppConsole.h"

#include <QSignalSpy>
#include <QThread>
#include <gtest/gtest.h>

using namespace tavro;

TEST(AppConsoleTest, AppendsEachMessageWithOneLineFeedAsOneChange) {
    AppConsole console;
    QSignalSpy changes(&console, &AppConsole::logTextChanged);
    console.log("abc");
    console.log("");
    console.log("def\n");
    console.log("two\nlines");
    // Nothing is appended before the main thread's queue runs again.
    EXPECT_EQ(console.logText(), "");
    QCoreApplication::processEvents();
    // Each of "abc", "", "def\n" and "two\nlines" gets one more "\n", so the empty message becomes
    // a blank line and "def\n" ends in two line feeds.
    EXPECT_EQ(console.logText(), "abc\n\ndef\n\ntwo\nlines\n");
    EXPECT_EQ(changes.size(), 4);
}

TEST(AppConsoleTest, MessagesFromAnotherThreadArriveWholeOnTheMainThread) {
    AppConsole console;
    Qt::HANDLE appendThread = nullptr;
    QObject::connect(&console, &AppConsole::logTextChanged, &console,
                     [&] { appendThread = QThread::currentThreadId(); }, Qt::DirectConnection);
    QThread* worker = QThread::create([&] {
        for (int i = 0; i < 50; ++i)
            console.log(QStringLiteral("line %1").arg(i));
    });
    worker->start();
    // The worker is joined before processEvents, so one pass delivers all 50 queued messages.
    worker->wait();
    delete worker;
    QCoreApplication::processEvents();
    QString expected;
    for (int i = 0; i < 50; ++i)
        expected += QStringLiteral("line %1\n").arg(i);
    EXPECT_EQ(console.logText(), expected);
    EXPECT_EQ(appendThread, QThread::currentThreadId());
}

TEST(AppConsoleTest, TheMessageIsCopiedAtTheCall) {
    AppConsole console;
    QString message = "before";
    console.log(message);
    message = "after";
    QCoreApplication::processEvents();
    EXPECT_EQ(console.logText(), "before\n");
}
