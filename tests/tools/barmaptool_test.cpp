/*
 * Runs the bar map tool, built as TAVRO_BARMAP_TOOL, as a separate process and checks its exit
 * code, standard output and standard error. runTool starts it with the given arguments, waits for
 * it and splits its output into lines. The parameterized cases compare the first lines, the line
 * count and a piece of the error text with what each case expects, from successful maps down to
 * usage errors. A last test writes a small MIDI file into a temporary directory and checks every
 * line of the map the tool prints for it.
 */
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct ToolRun {
    int exitCode = -1;
    QStringList lines; // standard output
    QString errors;    // standard error
};

// Waits up to 120000 ms; a timeout fails the expectation but the run still collects whatever
// output came. A crash or kill leaves exitCode at -1, so no case expecting 0 can pass on a stale
// code.
ToolRun runTool(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(TAVRO_BARMAP_TOOL), arguments);
    EXPECT_TRUE(process.waitForFinished(120000)) << "tool did not finish";
    ToolRun run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    // A trailing newline makes split leave an empty last piece; dropping it lets lineCount count
    // printed lines, and empty output becomes an empty list rather than one empty line.
    run.lines = out.split(QLatin1Char('\n'));
    if (!run.lines.isEmpty() && run.lines.last().isEmpty())
        run.lines.removeLast();
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Readable in failure messages, unlike QStringList.
std::vector<std::string> toStd(const QStringList& lines) {
    std::vector<std::string> result;
    for (const QString& line : lines)
        result.push_back(line.toStdString());
    return result;
}

// The exit code every case expects when the arguments are refused with a "usage:" message, as
// opposed to 1 for input the tool read but could not use.
constexpr int kUsageExit = 64;

struct ToolCase {
    const char* name;
    QStringList arguments;
    int exitCode;
    QStringList firstLines; // the start of standard output
    int lineCount;          // -1: not checked
    QString errorText;      // must appear on standard error ("" when nothing is expected there)
};

// Lets GoogleTest show a case by its name in failure messages instead of dumping the struct's
// bytes.
void PrintTo(const ToolCase& c, std::ostream* os) {
    *os << c.name;
}

class BarMapToolTest : public testing::TestWithParam<ToolCase> {};

TEST_P(BarMapToolTest, PrintsMapOrFailsWithItsExitCode) {
    const ToolCase& c = GetParam();
    const ToolRun run = runTool(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.errors.toStdString();
    // Asserted so that the mid() below always compares a prefix as long as firstLines; a case with
    // no firstLines passes this trivially.
    ASSERT_GE(run.lines.size(), c.firstLines.size());
    EXPECT_EQ(toStd(run.lines.mid(0, c.firstLines.size())), toStd(c.firstLines));
    if (c.lineCount >= 0) {
        EXPECT_EQ(run.lines.size(), c.lineCount);
    }
    // An empty errorText means standard error must be wholly empty, not merely free of some text.
    if (c.errorText.isEmpty()) {
        EXPECT_TRUE(run.errors.isEmpty()) << run.errors.toStdString();
    } else {
        EXPECT_TRUE(run.errors.contains(c.errorText)) << run.errors.toStdString();
    }
}

const QString kSlicesRefused =
    QStringLiteral("There are slices that fall outside of 100ms of a bar line. Please fix or remove slices");

// The test name comes from each case's name, so names must stay unique and valid as GoogleTest
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    Cases, BarMapToolTest,
    testing::Values(
        ToolCase{"MemoScore", {"--memo", "3", "8", "90"}, 0, {"1 0.0 3", "2 1.0 3", "3 2.0 3"}, 1000, ""},
        ToolCase{"MemoScoreFromFirstBar", {"--first-bar", "-2", "--memo", "4", "4", "120"}, 0,
                 {"-2 0.0 4", "-1 2.0 4", "0 4.0 4"}, 1000, ""},
        // Bars 1 and 2 twice, then bars 3 to 999 once: the closing entry is never played.
        ToolCase{"PlaybackWithRepeat",
                 {"--playback", "--slice", "4.05:2", "--memo", "4", "4", "120"}, 0,
                 {"1 0.0 4", "2 2.0 4", "1 4.0 4", "2 6.0 4", "3 8.0 4"}, 1001, ""},
        ToolCase{"PlaybackWithoutSlicesLogsNothing", {"--playback", "--memo", "4", "4", "120"}, 0,
                 {"1 0.0 4", "2 2.0 4"}, 999, ""},
        ToolCase{"SliceOffBarLines", {"--playback", "--slice", "2.1:2", "--memo", "4", "4", "120"}, 2, {}, 0,
                 kSlicesRefused},
        ToolCase{"UnreadableFile", {"/nonexistent/score.mid"}, 1, {}, 0, "Failed to read MIDI file: "},
        ToolCase{"MemoWithoutBarLength", {"--memo", "4", "0", "120"}, 1, {}, 0, "bar length"},
        ToolCase{"FirstBarBeyondRange", {"--first-bar", "9223372036854775807", "--memo", "4", "4", "120"}, 1, {},
                 0, "64-bit"},
        ToolCase{"NoArguments", {}, kUsageExit, {}, 0, "usage:"},
        ToolCase{"SliceWithoutPlayback", {"--slice", "4:2", "--memo", "4", "4", "120"}, kUsageExit, {}, 0,
                 "usage:"},
        ToolCase{"MemoMissingTempo", {"--memo", "4", "4"}, kUsageExit, {}, 0, "usage:"},
        ToolCase{"FirstBarNotANumber", {"--first-bar", "x", "--memo", "4", "4", "120"}, kUsageExit, {}, 0,
                 "usage:"},
        ToolCase{"SliceWithoutCount", {"--playback", "--slice", "4.0", "--memo", "4", "4", "120"}, kUsageExit, {},
                 0, "usage:"},
        ToolCase{"FileAndMemo", {"a.mid", "--memo", "4", "4", "120"}, kUsageExit, {}, 0, "usage:"},
        ToolCase{"UnknownOption", {"--bars", "--memo", "4", "4", "120"}, kUsageExit, {}, 0, "usage:"}),
    [](const testing::TestParamInfo<ToolCase>& info) { return std::string(info.param.name); });

// A format 0 file, 480 ticks per quarter: tempo 120 and 4/4 at tick 0, end of track at tick 7680.
QByteArray fourBarsFile() {
    const char bytes[] = {
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, char(0xE0),
        'M', 'T', 'r', 'k', 0, 0, 0, 20,
        0, char(0xFF), 0x51, 3, 0x07, char(0xA1), 0x20,
        0, char(0xFF), 0x58, 4, 4, 2, 24, 8,
        char(0xBC), 0, char(0xFF), 0x2F, 0,
    };
    // A brace-initialized char array gets no terminating zero, so sizeof covers exactly the listed
    // bytes.
    return QByteArray(bytes, sizeof bytes);
}

TEST(BarMapToolFileTest, PrintsOnlyTheMapOfAMidiFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("four-bars.mid"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(fourBarsFile());
    file.close();

    const ToolRun run = runTool({QStringLiteral("--first-bar"), QStringLiteral("10"), path});
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(toStd(run.lines),
              (std::vector<std::string>{"10 0.0 4", "11 2.0 4", "12 4.0 4", "13 6.0 4", "14 8.0 4", "15 10.0 4"}));
    EXPECT_TRUE(run.errors.isEmpty()) << run.errors.toStdString();
}

} // namespace
