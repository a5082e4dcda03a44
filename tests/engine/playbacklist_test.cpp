/*
 * Tests the playback list functions of the engine. matchSlicesToBars turns reported slice marker
 * times into bar numbers, held as doubles in the marker's time field, or fails as a whole.
 * buildPlaybackBarTimes then unrolls the matched markers and their play counts into a bar map in
 * playing order and appends it to the list it is given. renumberBars, isBarInScoreRange and
 * scoreRangeEnd keep bar numbers inside the 64-bit range, and indexOfBar finds bars in the
 * unrolled list. PrintCapture collects what the build prints, so the tests can check when a build
 * reports that it has no meaningful slices.
 */
#include "engine/PlaybackList.h"

#include "base/Printer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

using namespace tavro;

namespace {

// kMax and kMin are the edge values the overflow, entry-limit and range tests are built on.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
// This must match the line the build prints word for word, because the tests compare the captured
// lines with it exactly.
const QString kNoMeaningfulSlices = QStringLiteral("no meaninful slices");

// Bars 1 to 5 every 2 s; the beats differ so that a list that takes them from the wrong entry shows.
const BarMap kEvenScore{{1, 0.0, 4}, {2, 2.0, 3}, {3, 4.0, 4}, {4, 6.0, 3}, {5, 8.0, 2}};
// Bars 3 and 4 last 1 s while bars 1 and 2 last 2 s, so the times of a repeated list can only come
// out right if each entry's time adds up the real lengths of the bars played before it.
const BarMap kUnevenScore{{1, 0.0, 4}, {2, 2.0, 4}, {3, 4.0, 4}, {4, 5.0, 4}, {5, 6.0, 4}};
// Bar lengths 1.2345 s, 2.0004 s and 1.7651 s.
const BarMap kOddLengthScore{{1, 0.0, 4}, {2, 1.2345, 4}, {3, 3.2349, 4}, {4, 5.0, 4}};

// The size is checked with ASSERT so that the loop never indexes past the shorter map. Times are
// compared within 1e-9 because they are sums of bar lengths.
void expectBarMap(const BarMap& actual, const BarMap& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "entry " << i);
        EXPECT_EQ(actual[i].bar, expected[i].bar);
        EXPECT_NEAR(actual[i].time, expected[i].time, 1e-9);
        EXPECT_EQ(actual[i].beats, expected[i].beats);
    }
}

// Beats are looked up in kEvenScore at index bar - 1, so only bars 1 to 5 may be passed in.
BarMap evenScoreBars(std::initializer_list<std::pair<std::int64_t, double>> barsAndTimes) {
    BarMap result;
    for (const auto& [bar, time] : barsAndTimes)
        result.push_back(BarTime{bar, time, kEvenScore[static_cast<std::size_t>(bar - 1)].beats});
    return result;
}

// What the GO does: match the markers, then build from an emptied list.
BarMap buildFromMarkers(const BarMap& score, const std::vector<SliceMarker>& markers, std::int64_t lastCount) {
    // A failed match is reported here, but the build still runs with an empty marker list.
    const std::optional<std::vector<SliceMarker>> matched = matchSlicesToBars(markers, score);
    EXPECT_TRUE(matched.has_value());
    BarMap playback;
    // The fourth argument is true whenever any markers were reported, even if none of them
    // matched.
    buildPlaybackBarTimes(playback, matched.value_or(std::vector<SliceMarker>{}), lastCount,
                          markers != std::vector<SliceMarker>{}, score);
    return playback;
}

struct BuildCase {
    const char* name;
    BarMap score;
    std::vector<SliceMarker> markers;
    std::int64_t lastCount;
    BarMap expected;
    // True when the build must print exactly one line, kNoMeaningfulSlices, and false when it must
    // print nothing.
    bool unsliced; // "no meaninful slices" printed
};

void PrintTo(const BuildCase& c, std::ostream* os) {
    *os << c.name;
}

class BuildPlaybackTest : public testing::TestWithParam<BuildCase> {};

TEST_P(BuildPlaybackTest, UnrollsSlicesIntoPlayingOrder) {
    const BuildCase& c = GetParam();
    // The capture is opened before the build so that anything the build prints lands in it.
    PrintCapture capture;
    const BarMap playback = buildFromMarkers(c.score, c.markers, c.lastCount);
    expectBarMap(playback, c.expected);
    EXPECT_EQ(capture.lines(), c.unsliced ? QStringList{kNoMeaningfulSlices} : QStringList{});
}

// This is the result of one marker on bar 3 with two plays. Bars 1 and 2 play twice and bars 3 and
// 4 once, each 2 s on. Bar 5 only closes bar 4 and is never played.
const BarMap kFirstSectionTwice = evenScoreBars({{1, 0}, {2, 2}, {1, 4}, {2, 6}, {3, 8}, {4, 10}});
// This is the score played straight through, without the closing bar 5 entry.
const BarMap kEvenUnsliced = evenScoreBars({{1, 0}, {2, 2}, {3, 4}, {4, 6}});

// A worked example for the rounding case: bar lengths 1.2345, 2.0004 and 1.7651 s round to 1.235,
// 2.000 and 1.765 s. The second pass therefore starts at 1.235 + 2.0 + 1.765 = 5.0. With lastCount
// 3, the final section (bars 3 and 4) plays three times. A marker with one play and lastCount 2 is
// enough to make the slices meaningful. Play counts of zero or below drop the section before the
// marker, and a lastCount of zero or below still plays the final section once.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuildPlaybackTest,
    testing::Values(
        BuildCase{"MarkerNearBarLineRepeatsItsSection", kEvenScore, {{4.05, 2}}, 1, kFirstSectionTwice, false},
        BuildCase{"RunningTimeCarriesIntoFinalSection", kUnevenScore, {{4.0, 2}}, 1,
                  {{1, 0, 4}, {2, 2, 4}, {1, 4, 4}, {2, 6, 4}, {3, 8, 4}, {4, 9, 4}}, false},
        BuildCase{"LastCountRepeatsFinalSection", kEvenScore, {{4.0, 1}}, 3,
                  evenScoreBars({{1, 0}, {2, 2}, {3, 4}, {4, 6}, {3, 8}, {4, 10}, {3, 12}, {4, 14}}), false},
        BuildCase{"LastCountTwoMakesSlicesMeaningful", kEvenScore, {{4.0, 1}}, 2,
                  evenScoreBars({{1, 0}, {2, 2}, {3, 4}, {4, 6}, {3, 8}, {4, 10}}), false},
        BuildCase{"SecondMarkerOnSameBarAddsNothing", kEvenScore, {{4.0, 2}, {4.05, 7}}, 1, kFirstSectionTwice,
                  false},
        BuildCase{"MarkerOnFirstBarOnlyMovesSectionStart", kEvenScore, {{0.0, 3}, {4.0, 2}}, 1,
                  kFirstSectionTwice, false},
        BuildCase{"MarkerOnLastEntryLeavesEmptyFinalSection", kEvenScore, {{8.0, 2}}, 1,
                  evenScoreBars({{1, 0}, {2, 2}, {3, 4}, {4, 6}, {1, 8}, {2, 10}, {3, 12}, {4, 14}}), false},
        BuildCase{"PlayCountZeroDropsSection", kEvenScore, {{4.0, 0}}, 1, evenScoreBars({{3, 0}, {4, 2}}), false},
        BuildCase{"NegativePlayCountDropsSection", kEvenScore, {{4.0, -1}}, 1, evenScoreBars({{3, 0}, {4, 2}}),
                  false},
        BuildCase{"LowestPlayCountDropsSection", kEvenScore, {{4.0, kMin}}, 1, evenScoreBars({{3, 0}, {4, 2}}),
                  false},
        BuildCase{"LastCountZeroPlaysFinalSectionOnce", kEvenScore, {{4.0, 2}}, 0, kFirstSectionTwice, false},
        BuildCase{"LowestLastCountPlaysFinalSectionOnce", kEvenScore, {{4.0, 2}}, kMin, kFirstSectionTwice, false},
        BuildCase{"MarkersSortedByBar", kEvenScore, {{6.0, 2}, {2.0, 1}}, 1,
                  evenScoreBars({{1, 0}, {2, 2}, {3, 4}, {2, 6}, {3, 8}, {4, 10}}), false},
        // Sorted stably, the 4.05 marker (3 plays) opens bar 3's section and the 4.0 one finds it empty.
        BuildCase{"MarkersOnOneBarKeepReportedOrder", kEvenScore, {{4.05, 3}, {2.0, 1}, {4.0, 2}}, 1,
                  evenScoreBars({{1, 0}, {2, 2}, {2, 4}, {2, 6}, {3, 8}, {4, 10}}), false},
        BuildCase{"SlicedBarLengthsRoundToMillisecond", kOddLengthScore, {{0.0, 1}}, 2,
                  {{1, 0, 4}, {2, 1.235, 4}, {3, 3.235, 4}, {1, 5.0, 4}, {2, 6.235, 4}, {3, 8.235, 4}}, false},
        BuildCase{"UnslicedBarLengthsStayUnrounded", kOddLengthScore, {}, 1,
                  {{1, 0, 4}, {2, 1.2345, 4}, {3, 3.2349, 4}}, true},
        BuildCase{"NoMarkersIgnoreLastCount", kEvenScore, {}, 5, kEvenUnsliced, true},
        BuildCase{"EveryMarkerOnceIsNotMeaningful", kEvenScore, {{4.0, 1}, {6.0, 1}}, 1, kEvenUnsliced, true},
        BuildCase{"UnslicedTimesStartAtZero", {{7, 10.0, 4}, {8, 12.0, 3}, {9, 15.0, 4}}, {}, 1,
                  {{7, 0, 4}, {8, 2, 3}}, true},
        BuildCase{"OneEntryScoreGivesEmptyList", {{1, 0.0, 4}}, {}, 1, {}, true},
        BuildCase{"EmptyScoreGivesEmptyList", {}, {}, 1, {}, true}),
    [](const testing::TestParamInfo<BuildCase>& info) { return std::string(info.param.name); });

struct MatchCase {
    const char* name;
    BarMap score;
    double markerTime;
    // When set, this is the bar whose line the marker should match.
    std::optional<std::int64_t> bar; // none: the marker is off every bar line
};

void PrintTo(const MatchCase& c, std::ostream* os) {
    *os << c.name;
}

class MatchSliceTest : public testing::TestWithParam<MatchCase> {};

// Each case sends one marker with play count 4. A match keeps that count and stores the bar number
// in the time field.
TEST_P(MatchSliceTest, FindsFirstBarLineWithinTolerance) {
    const MatchCase& c = GetParam();
    const auto matched = matchSlicesToBars({{c.markerTime, 4}}, c.score);
    if (!c.bar) {
        EXPECT_FALSE(matched.has_value());
        return;
    }
    ASSERT_TRUE(matched.has_value());
    ASSERT_EQ(matched->size(), 1u);
    EXPECT_EQ(matched->front(), (SliceMarker{static_cast<double>(*c.bar), 4}));
}

const BarMap kTwoSecondBars{{1, 0.0, 4}, {2, 2.0, 4}, {3, 4.0, 4}};
// Bars 1 and 2 are only 0.15 s apart, so a marker can lie within tolerance of both bar lines.
const BarMap kCloseBars{{1, 0.0, 4}, {2, 0.15, 4}, {3, 2.0, 4}};

// The tolerance is 0.1 s inclusive. In doubles, 4.1 - 4.0 comes out just below 0.1, so it matches,
// while 2.1 - 2.0 comes out just above 0.1, so it does not. A marker before bar 1 still matches if
// it is close enough. NaN, infinity and an empty score never match. Bar numbers are taken from the
// entries as they are, including negative ones.
INSTANTIATE_TEST_SUITE_P(
    Cases, MatchSliceTest,
    testing::Values(MatchCase{"ExactlyTolerance", kTwoSecondBars, 0.1, 1},
                    MatchCase{"JustInsideAfterSubtraction", kTwoSecondBars, 4.1, 3},
                    MatchCase{"JustOutsideAfterSubtraction", kTwoSecondBars, 2.1, std::nullopt},
                    MatchCase{"JustOutsideBelow", kTwoSecondBars, 1.9, std::nullopt},
                    MatchCase{"BeforeFirstBarLine", kTwoSecondBars, -0.05, 1},
                    MatchCase{"TwoBarLinesNearTakesEarlierEntry", kCloseBars, 0.08, 1},
                    MatchCase{"OnlyLaterBarLineNear", kCloseBars, 0.12, 2},
                    MatchCase{"NotANumber", kTwoSecondBars, std::nan(""), std::nullopt},
                    MatchCase{"Infinity", kTwoSecondBars, std::numeric_limits<double>::infinity(), std::nullopt},
                    MatchCase{"EmptyScore", {}, 0.0, std::nullopt},
                    MatchCase{"RenumberedBars", {{-2, 0.0, 4}, {-1, 2.0, 4}}, 2.0, -1}),
    [](const testing::TestParamInfo<MatchCase>& info) { return std::string(info.param.name); });

// Matching neither sorts the markers nor drops them: a play count of 0 passes through unchanged,
// and two markers may name the same bar.
TEST(MatchSlicesTest, KeepsReportedOrderAndPlayCounts) {
    const auto matched = matchSlicesToBars({{4.02, 2}, {0.0, 0}, {3.95, 5}}, kEvenScore);
    ASSERT_TRUE(matched.has_value());
    EXPECT_EQ(*matched, (std::vector<SliceMarker>{{3.0, 2}, {1.0, 0}, {3.0, 5}}));
}

// One marker that is off every bar line makes the whole call return no value, even when the other
// markers match.
TEST(MatchSlicesTest, OneMarkerOffTheBarLinesFailsAll) {
    EXPECT_FALSE(matchSlicesToBars({{4.0, 2}, {5.0, 1}}, kEvenScore).has_value());
}

// No markers give an engaged, empty result, which a caller must not read as a failed match.
TEST(MatchSlicesTest, NoMarkersGiveEmptyResultNotFailure) {
    const auto matched = matchSlicesToBars({}, kEvenScore);
    ASSERT_TRUE(matched.has_value());
    EXPECT_TRUE(matched->empty());
}

// Equality uses == on the doubles, so +0.0 and -0.0 compare equal and a NaN marker is unequal even
// to itself.
TEST(SliceMarkerTest, EqualityIsPlainFloatingPointEquality) {
    EXPECT_EQ((SliceMarker{1.5, 2}), (SliceMarker{1.5, 2}));
    EXPECT_NE((SliceMarker{1.5, 2}), (SliceMarker{1.5, 3}));
    EXPECT_EQ((SliceMarker{0.0, 1}), (SliceMarker{-0.0, 1}));
    const SliceMarker notANumber{std::nan(""), 1};
    EXPECT_NE(notANumber, notANumber);
    EXPECT_NE(std::vector<SliceMarker>{notANumber}, std::vector<SliceMarker>{});
}

struct RenumberCase {
    const char* name;
    std::int64_t firstBar;
    // Entry k of the fresh map has bar k + 1, time 2k and beats cycling 2, 3, 4.
    std::size_t entries;             // a fresh map: bars 1 to entries
    // When set, this is the bar number the first renumbered entry must carry.
    std::optional<std::int64_t> first; // none: the map cannot be numbered and comes back empty
};

void PrintTo(const RenumberCase& c, std::ostream* os) {
    *os << c.name;
}

class RenumberTest : public testing::TestWithParam<RenumberCase> {};

TEST_P(RenumberTest, ShiftsBarsKeepingTimesAndBeats) {
    const RenumberCase& c = GetParam();
    BarMap fresh;
    for (std::size_t k = 0; k < c.entries; ++k)
        fresh.push_back(BarTime{static_cast<std::int64_t>(k) + 1, 2.0 * static_cast<double>(k),
                                static_cast<std::int64_t>(k % 3) + 2});
    // Each bar is shifted by firstBar - 1, so a map numbered from 1 starts at firstBar afterwards.
    const BarMap renumbered = renumberBars(fresh, c.firstBar);
    if (!c.first) {
        EXPECT_TRUE(renumbered.empty());
        return;
    }
    ASSERT_EQ(renumbered.size(), fresh.size());
    for (std::size_t k = 0; k < fresh.size(); ++k) {
        EXPECT_EQ(renumbered[k].bar, *c.first + static_cast<std::int64_t>(k));
        EXPECT_EQ(renumbered[k].time, fresh[k].time);
        EXPECT_EQ(renumbered[k].beats, fresh[k].beats);
    }
}

// The end bound firstBar + entries must also fit into 64 bits. kMax - 1 with one entry ends at
// kMax and is kept, while with two entries the end overflows and the map comes back empty. An
// empty map at kMax ends at kMax and keeps its first bar.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenumberTest,
    testing::Values(RenumberCase{"FirstBarOne", 1, 4, 1}, RenumberCase{"FirstBarFive", 5, 4, 5},
                    RenumberCase{"FirstBarZero", 0, 4, 0}, RenumberCase{"FirstBarNegative", -2, 4, -2},
                    RenumberCase{"EmptyMap", 7, 0, 7},
                    RenumberCase{"LowestFirstBar", kMin, 3, kMin},
                    RenumberCase{"RangeEndJustFits", kMax - 1, 1, kMax - 1},
                    RenumberCase{"RangeEndOverflows", kMax - 1, 2, std::nullopt},
                    RenumberCase{"BarNumbersOverflow", kMax, 3, std::nullopt},
                    RenumberCase{"EmptyMapAtHighestFirstBar", kMax, 0, kMax}),
    [](const testing::TestParamInfo<RenumberCase>& info) { return std::string(info.param.name); });

// With firstBar 0 the shift is -1, which pushes kMin out of range, so the whole map comes back
// empty. With firstBar 1 the shift is zero and kMin stays.
TEST(RenumberTest, UnderflowOfAnyBarEmptiesTheMap) {
    EXPECT_TRUE(renumberBars({{kMin, 0.0, 4}, {kMin + 1, 2.0, 4}}, 0).empty());
    EXPECT_EQ(renumberBars({{kMin, 0.0, 4}}, 1).front().bar, kMin);
}

struct RangeCase {
    std::int64_t bar;
    std::int64_t firstBar;
    std::size_t entries;
    bool inRange;
};

class RangeTest : public testing::TestWithParam<RangeCase> {};

// A bar is in range when firstBar <= bar < firstBar + entries. With no entries, no bar is in
// range.
TEST_P(RangeTest, FirstBarUpToButExcludingSizePlusFirstBar) {
    const RangeCase& c = GetParam();
    EXPECT_EQ(isBarInScoreRange(c.bar, c.firstBar, c.entries), c.inRange)
        << "bar " << c.bar << ", first bar " << c.firstBar << ", " << c.entries << " entries";
}

// kMax with first bar kMax and one entry is out of range, because the end bound kMax + 1 does not
// fit. The same holds for kMax with first bar 0 and five entries.
INSTANTIATE_TEST_SUITE_P(Cases, RangeTest,
                         testing::Values(RangeCase{1, 1, 1000, true}, RangeCase{1000, 1, 1000, true},
                                         RangeCase{1001, 1, 1000, false}, RangeCase{0, 1, 1000, false},
                                         RangeCase{-2, -2, 10, true}, RangeCase{-3, -2, 10, false},
                                         RangeCase{7, -2, 10, true}, RangeCase{8, -2, 10, false},
                                         RangeCase{5, 5, 0, false}, RangeCase{kMin, kMin, 1, true},
                                         RangeCase{kMin, kMin, 0, false}, RangeCase{kMax - 1, kMax - 1, 1, true},
                                         RangeCase{kMax, kMax, 1, false}, RangeCase{kMax, 0, 5, false}));

// scoreRangeEnd returns firstBar + entries, or nothing when that sum would exceed the 64-bit
// range. An empty range at kMax still ends at kMax.
TEST(ScoreRangeEndTest, NamesTheBoundOrNothingBeyondTheRange) {
    EXPECT_EQ(scoreRangeEnd(1, 1000), 1001);
    EXPECT_EQ(scoreRangeEnd(5, 0), 5);
    EXPECT_EQ(scoreRangeEnd(kMax, 0), kMax);
    EXPECT_EQ(scoreRangeEnd(kMax, 1), std::nullopt);
    EXPECT_EQ(scoreRangeEnd(kMin, 3), kMin + 3);
}

// Bar 1000 passes the range check, but as the last score entry it only closes bar 999. The
// unsliced playback list therefore holds bars 1 to 999, with bar 999 at index 998.
TEST(ScoreRangeTest, LastScoreEntryPassesRangeButIsNeverPlayed) {
    BarMap fresh;
    for (int k = 0; k < 1000; ++k)
        fresh.push_back(BarTime{k + 1, 2.0 * k, 4});
    const BarMap score = renumberBars(fresh, 1);
    BarMap playback;
    PrintCapture capture;
    // The capture absorbs the kNoMeaningfulSlices line that this unsliced build prints.
    buildPlaybackBarTimes(playback, {}, 1, false, score);

    EXPECT_TRUE(isBarInScoreRange(1000, 1, score.size()));
    EXPECT_EQ(indexOfBar(playback, 1000), std::nullopt);
    EXPECT_EQ(indexOfBar(playback, 999), 998);
}

// A repeated bar is found at its first playing: bar 1 is found at index 0, not at its second
// playing at index 2.
TEST(IndexOfBarTest, FindsFirstPlayingOfARepeatedBar) {
    EXPECT_EQ(indexOfBar(kFirstSectionTwice, 1), 0);
    EXPECT_EQ(indexOfBar(kFirstSectionTwice, 2), 1);
    EXPECT_EQ(indexOfBar(kFirstSectionTwice, 3), 4);
    EXPECT_EQ(indexOfBar(kFirstSectionTwice, 5), std::nullopt);
    EXPECT_EQ(indexOfBar({}, 1), std::nullopt);
}

// Many markers per bar, the first one reported on a later bar: on each bar only the first reported
// marker plays its section.
TEST(BuildPlaybackTest, SortKeepsReportedOrderOfManyMarkersPerBar) {
    // The first marker names bar 4 with one play, and the 40 markers after it alternate between
    // bars 3 and 4 with play counts 2 to 41. If the reported order on each bar is kept, bar 3's
    // first marker (2 plays) and bar 4's first marker (1 play) decide the list.
    std::vector<SliceMarker> matched{{4.0, 1}};
    for (int i = 0; i < 40; ++i)
        matched.push_back(SliceMarker{i % 2 == 0 ? 3.0 : 4.0, 2 + i});
    BarMap playback;
    buildPlaybackBarTimes(playback, matched, 1, true, kEvenScore);
    expectBarMap(playback, kFirstSectionTwice);
}

TEST(BuildPlaybackTest, AppendsToWhatTheListHolds) {
    BarMap playback{{42, 0.0, 4}};
    PrintCapture capture;
    // The marker on bar 3 with zero plays drops bars 1 and 2. The new entries start at time 0
    // after bar 42, which stays in place.
    buildPlaybackBarTimes(playback, {{3.0, 0}}, 1, true, kEvenScore);
    expectBarMap(playback, {{42, 0.0, 4}, {3, 0.0, 4}, {4, 2.0, 3}});
}

// A play count meant as "loop until devamp" must not exhaust memory: the unrolling stops at the
// limit, and every entry it did make is exact.
TEST(BuildPlaybackTest, GiganticPlayCountStopsAtEntryLimit) {
    // The section of bars 1 and 2 repeats until kMaxPlaybackEntries is reached. Every bar lasts 2
    // s, so entry i lies at exactly 2i, and bar 3 is never reached.
    for (const std::int64_t playCount : {std::int64_t{1} << 40, kMax}) {
        SCOPED_TRACE(playCount);
        const BarMap playback = buildFromMarkers(kEvenScore, {{4.0, playCount}}, 1);
        ASSERT_EQ(playback.size(), kMaxPlaybackEntries);
        expectBarMap(BarMap(playback.begin(), playback.begin() + 3), evenScoreBars({{1, 0}, {2, 2}, {1, 4}}));
        const std::size_t last = kMaxPlaybackEntries - 1;
        // Bars 1 and 2 alternate from index 0, so even indices hold bar 1 and odd indices hold bar
        // 2.
        EXPECT_EQ(playback[last].bar, last % 2 == 0 ? 1 : 2);
        EXPECT_EQ(playback[last].time, 2.0 * static_cast<double>(last));
        EXPECT_EQ(indexOfBar(playback, 3), std::nullopt);
    }
}

// Here the final section (bars 3 and 4) is what repeats until the entry limit.
TEST(BuildPlaybackTest, GiganticLastCountStopsAtEntryLimit) {
    const BarMap playback = buildFromMarkers(kEvenScore, {{4.0, 1}}, kMax);
    ASSERT_EQ(playback.size(), kMaxPlaybackEntries);
    EXPECT_EQ(playback.back().bar, 4);
}

// NaN, 1e300, minus infinity and -1e19 fit no 64-bit bar number, so only the bar 3 marker with two
// plays takes effect.
TEST(BuildPlaybackTest, SliceTimeThatIsNoBarNumberIsSkipped) {
    const double infinity = std::numeric_limits<double>::infinity();
    BarMap playback;
    buildPlaybackBarTimes(playback, {{3.0, 2}, {std::nan(""), 5}, {1e300, 5}, {-infinity, 5}, {-1e19, 5}}, 1, true,
                          kEvenScore);
    expectBarMap(playback, kFirstSectionTwice);
}

// Bar numbers at the top of the range turn into 2^63 as a double, which no bar number holds.
TEST(BuildPlaybackTest, MatchedBarAtTopOfRangeDoesNotOverflow) {
    const BarMap score{{kMax - 4, 0.0, 4}, {kMax - 3, 2.0, 4}, {kMax - 2, 4.0, 4}, {kMax - 1, 6.0, 4}, {kMax, 8.0, 4}};
    const auto matched = matchSlicesToBars({{4.0, 2}}, score);
    ASSERT_TRUE(matched.has_value());
    BarMap playback;
    // The expected list has no repeated section. The matched marker is skipped, and the score
    // plays once through bar kMax - 1, with bar kMax left as the closing bar line.
    buildPlaybackBarTimes(playback, *matched, 1, true, score);
    expectBarMap(playback, {{kMax - 4, 0.0, 4}, {kMax - 3, 2.0, 4}, {kMax - 2, 4.0, 4}, {kMax - 1, 6.0, 4}});
}

// Checks the defaults a fresh EngineState starts with: bar indices start at 1 and firstBar at 0.
TEST(EngineStateTest, StartsWithInitialValues) {
    const EngineState state;
    EXPECT_TRUE(state.scoreBarTimes.empty());
    EXPECT_TRUE(state.playbackBarTimes.empty());
    EXPECT_EQ(state.countStartTime, 0.0);
    EXPECT_EQ(state.startBarTime, 0.0);
    EXPECT_EQ(state.firstBar, 0);
    EXPECT_EQ(state.requestedBar, 1);
    EXPECT_EQ(state.currentBarIndex, 1);
    EXPECT_TRUE(state.requestSource.isEmpty());
    EXPECT_TRUE(state.currentCueID.isEmpty());
    EXPECT_FALSE(state.devampRequested);
    // engineState() returns the same object on every call.
    EXPECT_EQ(&engineState(), &engineState());
}

} // namespace
