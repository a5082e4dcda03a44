#include "base/Printer.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace tavro;

TEST(PrintCaptureTest, CollectsLinesInOrderAndNestsCaptures) {
    PrintCapture outer;
    printLine("one");
    {
        PrintCapture inner;
        printLine("two");
        EXPECT_EQ(inner.lines(), QStringList{"two"});
    }
    printLine("three");
    EXPECT_EQ(outer.lines(), (QStringList{"one", "three"}));
}

TEST(PrintCaptureTest, LinesFromSeveralThreadsArriveWhole) {
    PrintCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 100; ++i)
                printLine(QStringLiteral("thread %1 line %2").arg(t).arg(i));
        });
    for (auto& th : threads)
        th.join();
    const QStringList lines = capture.lines();
    ASSERT_EQ(lines.size(), 400);
    for (const QString& line : lines)
        EXPECT_TRUE(line.startsWith("thread ")) << line.toStdString();
}

// Standard output is only a log. Once its reader has gone, the lines are dropped: none is written
// again, neither the one that failed nor a later one, even where standard output could take it.
TEST(PrinterTest, OnceTheReaderHasGoneNoLineIsWrittenAgain) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::signal(SIGPIPE, SIG_IGN); // as the programs do
            int gone[2];
            int fresh[2];
            if (::pipe(gone) != 0 || ::pipe(fresh) != 0)
                std::_Exit(3);
            ::close(gone[0]);
            ::dup2(gone[1], STDOUT_FILENO);
            printLine("into a pipe that nobody reads");
            // The lines are written by the printer's own thread, on whatever standard output is then.
            (void)flushPrintedLines(std::chrono::seconds(20));
            ::dup2(fresh[1], STDOUT_FILENO);
            printLine("after the reader has gone");
            (void)flushPrintedLines(std::chrono::seconds(20));
            ::close(STDOUT_FILENO);
            ::close(fresh[1]);
            char buffer[256];
            const ssize_t got = ::read(fresh[0], buffer, sizeof buffer);
            if (got > 0)
                ::write(STDERR_FILENO, buffer, size_t(got));
            std::_Exit(got == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "^$");
}

namespace {

QByteArray readToTheEnd(int fd) {
    QByteArray got;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return got;
        got.append(buffer, n);
    }
}

// Into a pipe that is read only once all is printed, as under `program | less` left alone a while:
// far more than the pipe and the printer can hold. Then the reader reads again. The child's exit code
// says what went wrong (0: nothing); the word on the dropped lines goes on to standard error.
int printPastAReaderThatStopsReading() {
    std::signal(SIGPIPE, SIG_IGN); // as the programs do
    // A printer that waits for the reader never gets past the first lines.
    ::alarm(20);
    int out[2];
    int err[2];
    const int realErr = ::dup(STDERR_FILENO);
    if (::pipe(out) != 0 || ::pipe(err) != 0 || realErr < 0)
        return 3;
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    ::close(out[1]);
    ::close(err[1]);

    constexpr int kLines = 80'000; // 8.6 MB
    const QString padding(100, QLatin1Char('x'));
    for (int i = 0; i < kLines; ++i)
        printLine(QStringLiteral("line %1 ").arg(i) + padding);

    QByteArray read;
    std::thread reader([&] { read = readToTheEnd(out[0]); });
    const bool caughtUp = flushPrintedLines(std::chrono::seconds(20));
    printLine(QStringLiteral("after the stall"));
    const bool caughtUpAgain = flushPrintedLines(std::chrono::seconds(20));
    ::close(STDOUT_FILENO);
    reader.join();
    ::dup2(realErr, STDERR_FILENO);
    const QByteArray said = readToTheEnd(err[0]);
    ::write(STDERR_FILENO, said.constData(), size_t(said.size()));
    if (!caughtUp || !caughtUpAgain)
        return 4;

    // Whole lines, in the order printed, the first ones among them (the printer had room for them);
    // and what did not come is what standard error says was dropped.
    if (!read.endsWith('\n'))
        return 5;
    QList<QByteArray> lines = read.split('\n');
    lines.removeLast();
    if (lines.isEmpty() || lines.takeLast() != "after the stall")
        return 6;
    int last = -1;
    for (const QByteArray& line : lines) {
        const QList<QByteArray> parts = line.split(' ');
        bool ok = false;
        const int number = parts.value(1).toInt(&ok);
        if (parts.size() != 3 || parts[0] != "line" || !ok || number <= last ||
            parts[2] != padding.toLatin1())
            return 7;
        if (last < 0 && number != 0)
            return 8;
        last = number;
    }
    const QRegularExpressionMatch word =
        QRegularExpression(QStringLiteral("^[^:]+: (\\d+) lines of standard output were dropped"))
            .match(QString::fromUtf8(said));
    if (!word.hasMatch() || word.captured(1).toInt() != kLines - lines.size())
        return 9;
    return 0;
}

// A child prints twice what the pipe holds, read as fast as can be, and ends at once by exit(): the
// lines are still written. 0 when they all came, in order.
int printRightBeforeTheEnd() {
    constexpr int kLines = 2'600; // 130 kB
    const QString padding(40, QLatin1Char('x'));
    int out[2];
    if (::pipe(out) != 0)
        return 3;
    const pid_t child = ::fork();
    if (child < 0)
        return 3;
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        for (int i = 0; i < kLines; ++i)
            printLine(QStringLiteral("line %1 ").arg(i) + padding);
        std::exit(0);
    }
    ::close(out[1]);
    const QByteArray read = readToTheEnd(out[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return 4;
    QByteArray expected;
    for (int i = 0; i < kLines; ++i)
        expected += QStringLiteral("line %1 ").arg(i).toUtf8() + padding.toUtf8() + '\n';
    return read == expected ? 0 : 1;
}

} // namespace

// The lines wait for the printer's thread a moment; a program that ends normally still writes them.
TEST(PrinterTest, LinesPrintedRightBeforeANormalExitAreWritten) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(printRightBeforeTheEnd()), ::testing::ExitedWithCode(0), "^$");
}

// Standard output is only a log: a reader that stays but stops reading (a terminal stopped with
// Ctrl-S, a `tee` onto a disk that hangs) must not hold up the program that prints.
TEST(PrinterTest, AReaderThatStopsReadingHoldsUpNoOneAndThenGetsWholeLinesInOrder) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(printPastAReaderThatStopsReading()), ::testing::ExitedWithCode(0),
                "^[^:]+: [0-9]+ lines of standard output were dropped: nothing read them in time\n$");
}
