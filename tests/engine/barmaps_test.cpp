/*
 * Checks how bar maps are built from Standard MIDI File bytes, from a file path, and from a fixed
 * metre and tempo. Each MIDI case is built with the test MIDI builder and passed to
 * barTimesFromSMFData. The resulting map is flattened to (bar, time, beats) tuples and compared
 * whole, including order and exact doubles. A PrintCapture made before the call collects what is
 * printed: a built map comes with exactly the line "Loaded MIDI file", and a refused file with one
 * line starting with kFailed and an empty map.
 */
#include "engine/BarMaps.h"

#include "base/Printer.h"
#include "midi_builder.h"
#include "tests/support/SystemText.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <fstream>
#include <limits>
#include <tuple>

using namespace tavro;
using namespace tavro::test;

namespace {

// (bar, time, beats): BarTime itself has no equality.
using Line = std::tuple<std::int64_t, double, std::int64_t>;

// Copies each entry in iteration order, so a comparison also checks the order and the number of
// bar lines.
std::vector<Line> lines(const BarMap& map) {
    std::vector<Line> out;
    for (const BarTime& b : map)
        out.emplace_back(b.bar, b.time, b.beats);
    return out;
}

// Bar i + 1 starts at i × seconds, a product and not a running sum, so the expected times are
// exact: evenBars(3, 2.0, 4) gives (1, 0, 4), (2, 2, 4), (3, 4, 4).
std::vector<Line> evenBars(int count, double seconds, std::int64_t beats) {
    std::vector<Line> out;
    for (int i = 0; i < count; ++i)
        out.emplace_back(i + 1, i * seconds, beats);
    return out;
}

// Binary mode keeps the bytes as built; the unnamed stream is closed, and so flushed, at the end
// of this statement, before the test reads the path.
void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Every refusal line starts with this text; the refusal cases match only this prefix and a reason
// fragment, while the unreadable-path test matches the whole line.
const QString kFailed = QStringLiteral("Failed to read MIDI file: ");

} // namespace

struct BarMapCase {
    const char* name;
    Bytes file;
    std::vector<Line> expected;
};

class BarMapFromMidiTest : public ::testing::TestWithParam<BarMapCase> {};

TEST_P(BarMapFromMidiTest, BuildsTheMap) {
    const auto& c = GetParam();
    PrintCapture capture;
    EXPECT_EQ(lines(barTimesFromSMFData(c.file)), c.expected);
    EXPECT_EQ(capture.lines(), QStringList{"Loaded MIDI file"});
}

// At 480 ticks per quarter note and 120 bpm a 4/4 bar is 1920 ticks, or 2 s, which is what a file
// without tempo or metre events gets. In TempoAndMetreChanges the deltas put 60 bpm at tick 3840,
// 3/4 at tick 5760 and the note at tick 8640. Bars 2 and 3 start at 2 s and 4 s, and bar 4 at 4 s
// + 1920 ticks at 1 s per 480 = 8 s with 3 beats. Bars of 1440 ticks (3 s) then reach 14 s at bar
// 6, whose line holds the note, so bar 7 at 17 s closes it.
INSTANTIATE_TEST_SUITE_P(
    Cases, BarMapFromMidiTest,
    ::testing::Values(
        // A tempo change on a bar line starts after that bar line; a time signature there gives it its beats.
        BarMapCase{"TempoAndMetreChanges",
                   midiFile(480, {Track()
                                      .tempo(0, kTempo120)
                                      .timeSignature(0, 4, 2)
                                      .tempo(3840, kTempo60)
                                      .timeSignature(1920, 3, 2)
                                      .note(2880)
                                      .endOfTrack()},
                            0),
                   {{1, 0.0, 4}, {2, 2.0, 4}, {3, 4.0, 4}, {4, 8.0, 3}, {5, 11.0, 3}, {6, 14.0, 3}, {7, 17.0, 3}}},
        BarMapCase{"LastEventOnABarLineIsFollowedByOneMore",
                   midiFile(480, {Track().tempo(0, kTempo120).timeSignature(0, 4, 2).note(7680)}), evenBars(6, 2.0, 4)},
        BarMapCase{"LastEventOneTickBeforeABarLine", midiFile(480, {Track().note(7679)}), evenBars(5, 2.0, 4)},
        BarMapCase{"NoTracks", midiFile(480, {}), evenBars(2, 2.0, 4)},
        BarMapCase{"NoEvents", midiFile(480, {Track()}), evenBars(2, 2.0, 4)},
        BarMapCase{"EventsOnlyAtTickZero", midiFile(480, {Track().note(0).note(0, 64).endOfTrack()}),
                   evenBars(2, 2.0, 4)},
        BarMapCase{"EndOfTrackCountsAsTheLastEvent", midiFile(480, {Track().note(0).endOfTrack(3840)}),
                   evenBars(4, 2.0, 4)},
        BarMapCase{"TimeSignatureInsideABarKeepsTheNextBarLine",
                   midiFile(480, {Track().timeSignature(960, 3, 2).note(2440)}),
                   {{1, 0.0, 4}, {2, 2.0, 3}, {3, 3.5, 3}, {4, 5.0, 3}}},
        BarMapCase{"TimeCodeTicksCountAs480PerQuarterNote", midiFile(0xE728, {Track().note(1920)}),
                   evenBars(3, 2.0, 4)},
        BarMapCase{"OfTwoTemposAtOneTickTheLastReadWins",
                   midiFile(480, {Track().tempo(0, kTempo60).tempo(0, kTempo120).note(1920)}), evenBars(3, 2.0, 4)},
        BarMapCase{"OfTwoTemposAtOneTickTheLastReadWinsReversed",
                   midiFile(480, {Track().tempo(0, kTempo120).tempo(0, kTempo60).note(1920)}), evenBars(3, 4.0, 4)},
        BarMapCase{"ALaterTrackIsReadLater",
                   midiFile(480, {Track().tempo(0, kTempo120), Track().tempo(0, kTempo60).note(1920)}),
                   evenBars(3, 4.0, 4)},
        BarMapCase{"EveryTrackStartsAtTickZero",
                   midiFile(480, {Track().tempo(0, kTempo120).tempo(1920, kTempo60).endOfTrack(),
                                  Track().note(0).note(960).note(960).note(960).endOfTrack()}),
                   {{1, 0.0, 4}, {2, 2.0, 4}, {3, 6.0, 4}}},
        // 33/32 at 120 bpm and 512 ticks per quarter note: bars of exactly 2.0625 s.
        BarMapCase{"HalfMillisecondsRoundAwayFromZeroAndSecondsStayUnrounded",
                   midiFile(512, {Track().timeSignature(0, 33, 5).note(4224)}),
                   {{1, 0.0, 33}, {2, 2.063, 33}, {3, 4.125, 33}, {4, 6.188, 33}}},
        BarMapCase{"ABarOfOneTick", midiFile(480, {Track().timeSignature(0, 1, 10).note(3)}),
                   {{1, 0.0, 1}, {2, 0.001, 1}, {3, 0.002, 1}, {4, 0.003, 1}, {5, 0.004, 1}}},
        BarMapCase{"AnUnusableTimeSignatureReplacedAtTheSameTickIsHarmless",
                   midiFile(480, {Track().timeSignature(0, 0, 2).timeSignature(0, 3, 2).note(1440)}),
                   evenBars(3, 1.5, 3)}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
    const char* name;
    Bytes file;
    const char* reason;
};

class BarMapRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(BarMapRefusalTest, PrintsOnlyTheFailureAndReturnsNothing) {
    const auto& c = GetParam();
    PrintCapture capture;
    EXPECT_TRUE(barTimesFromSMFData(c.file).empty());
    const QStringList printed = capture.lines();
    // Exactly one line means a refusal prints no success line next to its failure; on a mismatch
    // every printed line is shown, joined by |.
    ASSERT_EQ(printed.size(), 1) << printed.join('|').toStdString();
    EXPECT_TRUE(printed[0].startsWith(kFailed)) << printed[0].toStdString();
    EXPECT_TRUE(printed[0].contains(QString::fromUtf8(c.reason))) << printed[0].toStdString();
}

namespace {
// The last event 2^40 ticks in, made of the largest delta times a file can hold.
Bytes lastEventFarOut() {
    // 4097 deltas of 0x0FFFFFFF, the largest four-byte variable-length value, add up to 4097 ×
    // (2^28 − 1) ticks, far beyond 100,000 bars of 1920 ticks; the expected reason is still the
    // bar limit.
    Track t;
    for (int i = 0; i < 4097; ++i)
        t.note(0x0FFFFFFF);
    return midiFile(480, {t});
}
} // namespace

// 1/2048 at 480 ticks per quarter note makes a bar of 1920 / 2048 ticks, under one tick, and 1/8
// at one tick per quarter note makes half a tick, so both are refused. OneBarTooMany puts the note
// on the line of bar 100,001, which would need a 100,002nd line to close it.
INSTANTIATE_TEST_SUITE_P(
    Cases, BarMapRefusalTest,
    ::testing::Values(
        RefusalCase{"Malformed", Bytes{'M', 'T', 'h', 'd'}, "truncated header"},
        RefusalCase{"TimeBaseZero", midiFile(0, {Track().note(10)}), "time base of 0 ticks per quarter note"},
        RefusalCase{"TimeBaseZeroWithoutEvents", midiFile(0, {}), "time base of 0"},
        RefusalCase{"NumeratorZeroAtTheStart", midiFile(480, {Track().timeSignature(0, 0, 2)}),
                    "time signature 0/4 at tick 0 gives bars shorter than one tick"},
        RefusalCase{"NumeratorZeroLater", midiFile(480, {Track().note(0).timeSignature(1000, 0, 2).note(5000)}),
                    "time signature 0/4 at tick 1000"},
        RefusalCase{"DenominatorLargerThanTheBar", midiFile(480, {Track().timeSignature(0, 1, 11)}),
                    "time signature 1/2048 at tick 0"},
        RefusalCase{"DenominatorLargerThanTheBarAtTimeBaseOne", midiFile(1, {Track().timeSignature(0, 1, 3)}),
                    "time signature 1/8"},
        RefusalCase{"DenominatorBeyond64Bits", midiFile(480, {Track().timeSignature(0, 4, 63)}),
                    "time signature 4/2^63"},
        RefusalCase{"LargestDenominatorExponent", midiFile(480, {Track().timeSignature(0, 255, 255)}),
                    "time signature 255/2^255"},
        // The last event on bar 100,001's line: that bar is closed by one more line.
        RefusalCase{"OneBarTooMany", midiFile(480, {Track().note(100000 * 1920)}), "more than 100000 bars"},
        RefusalCase{"LastEventFarOut", lastEventFarOut(), "more than 100000 bars"}),
    [](const auto& info) { return std::string(info.param.name); });

// 100,000 bars and the line that closes the last of them.
TEST(BarMapFromMidiTest, AMapMayHoldExactlyTheLimit) {
    // The note sits at tick 99999 × 1920, the line of bar 100,000; its closing line is bar 100,001
    // at 100000 × 2 s = 200000 s, one more entry than bars.
    PrintCapture capture;
    const BarMap map = barTimesFromSMFData(midiFile(480, {Track().note(99999 * 1920)}));
    ASSERT_EQ(map.size(), std::size_t{100001});
    EXPECT_EQ(lines({map.back()}), (std::vector<Line>{{100001, 200000.0, 4}}));
    EXPECT_EQ(capture.lines(), QStringList{"Loaded MIDI file"});
}

// 60 bpm and 3/4 make 3 s bars of 1440 ticks, and the note at tick 2880 lies on bar 3's line, so
// bar 4 closes it, giving four entries.
TEST(BarTimesFromSMFTest, ReadsTheFileAtThePath) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("score.mid").toStdString();
    writeFile(path, midiFile(480, {Track().tempo(0, kTempo60).timeSignature(0, 3, 2).note(2880)}));
    PrintCapture capture;
    EXPECT_EQ(lines(barTimesFromSMF(path)), evenBars(4, 3.0, 3));
    EXPECT_EQ(capture.lines(), QStringList{"Loaded MIDI file"});
}

TEST(BarTimesFromSMFTest, AnUnreadablePathPrintsTheReasonAndGivesNoMap) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("nowhere.mid");
    PrintCapture capture;
    EXPECT_TRUE(barTimesFromSMF(path.toStdString()).empty());
    // The whole line is fixed: the prefix, then the path in double quotes, then the system's text
    // for a missing file.
    EXPECT_EQ(capture.lines(),
              QStringList{kFailed + "cannot open \"" + path + "\": " + systemErrorText(ENOENT)});
}

// An eighth at 90 quarter notes per minute lasts 60 / 90 / 2 = 1/3 s, so three eighths make a bar
// of exactly 1 s and bar k + 1 starts at k seconds; each constant-tempo test here expects 1000
// entries.
TEST(ConstantTempoBarTimesTest, ThreeEightAtNinetyHasOneSecondBars) {
    const BarMap map = constantTempoBarTimes(3, 8, 90.0);
    ASSERT_EQ(map.size(), 1000u);
    for (std::size_t k = 0; k < map.size(); ++k)
        ASSERT_EQ(lines({map[k]}), (std::vector<Line>{{std::int64_t(k) + 1, double(k), 3}})) << k;
}

// With 2 s bars, bar 1000 starts at 999 × 2 = 1998 s.
TEST(ConstantTempoBarTimesTest, FourFourAtOneTwentyEndsAt1998Seconds) {
    const BarMap map = constantTempoBarTimes(4, 4, 120.0);
    ASSERT_EQ(map.size(), 1000u);
    EXPECT_EQ(lines({map.front(), map[1], map.back()}),
              (std::vector<Line>{{1, 0.0, 4}, {2, 2.0, 4}, {1000, 1998.0, 4}}));
}

TEST(ConstantTempoBarTimesTest, EachTimeIsABarLengthTimesItsIndexNotARunningSum) {
    // Seven eighths at 133 quarter notes per minute, written as half of seven quarter-note
    // lengths; each map time must equal k times this exact double.
    const double barLength = (4.0 / 8.0) * (7.0 * (60.0 / 133.0));
    const BarMap map = constantTempoBarTimes(7, 8, 133.0);
    ASSERT_EQ(map.size(), 1000u);
    double runningSum = 0.0;
    bool sumDrifted = false;
    for (std::size_t k = 0; k < map.size(); ++k) {
        ASSERT_EQ(map[k].time, double(k) * barLength) << k;
        sumDrifted = sumDrifted || runningSum != map[k].time;
        runningSum += barLength;
    }
    // Checks the test itself: if no running sum ever differed from the products, these figures
    // could not catch a map that sums bar lengths.
    EXPECT_TRUE(sumDrifted) << "these figures no longer tell a product from a sum";
}

struct UnusableTempoCase {
    const char* name;
    std::int64_t numerator;
    std::int64_t denominator;
    double tempo;
};

class ConstantTempoRefusalTest : public ::testing::TestWithParam<UnusableTempoCase> {};

TEST_P(ConstantTempoRefusalTest, GivesNoBarsWhenABarHasNoPositiveLength) {
    const auto& c = GetParam();
    EXPECT_TRUE(constantTempoBarTimes(c.numerator, c.denominator, c.tempo).empty());
}

// In TinyTempo a quarter note lasts 60 / 1e-308 s, which is past the largest double. In
// LastBarLineBeyondTheDoubleRange a bar of 16 quarter notes lasts a finite 16 × 60 / 1e-303 ≈
// 9.6e305 s. Bar 1000 would then start at 999 times that, about 9.6e308 s, beyond the roughly
// 1.8e308 a double can hold.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConstantTempoRefusalTest,
    ::testing::Values(UnusableTempoCase{"TempoZero", 4, 4, 0.0}, UnusableTempoCase{"DenominatorZero", 4, 0, 120.0},
                      UnusableTempoCase{"NumeratorZero", 0, 4, 120.0},
                      UnusableTempoCase{"NumeratorZeroTempoZero", 0, 4, 0.0},
                      UnusableTempoCase{"NegativeTempo", 4, 4, -120.0},
                      UnusableTempoCase{"NegativeNumerator", -4, 4, 120.0},
                      UnusableTempoCase{"NegativeDenominator", 4, -4, 120.0},
                      UnusableTempoCase{"NotANumber", 4, 4, std::numeric_limits<double>::quiet_NaN()},
                      UnusableTempoCase{"InfiniteTempo", 4, 4, std::numeric_limits<double>::infinity()},
                      UnusableTempoCase{"TinyTempo", 4, 4, 1e-308},
                      // A finite bar length whose later bar lines lie beyond the largest double.
                      UnusableTempoCase{"LastBarLineBeyondTheDoubleRange", 4, 1, 1e-303}),
    [](const auto& info) { return std::string(info.param.name); });
