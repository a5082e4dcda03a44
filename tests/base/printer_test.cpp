#include "base/Printer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <thread>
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
            ::dup2(fresh[1], STDOUT_FILENO);
            printLine("after the reader has gone");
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
