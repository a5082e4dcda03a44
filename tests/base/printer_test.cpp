#include "base/Printer.h"

#include <gtest/gtest.h>

#include <thread>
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
