// Score renumbering, slice matching, unrolling of slice repeats, and the bar lookups of a GO.
#include "engine/PlaybackList.h"

#include "base/Printer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavro {

namespace {

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

// bar + firstBar - 1 without leaving the 64-bit range.
std::optional<std::int64_t> shiftedBar(std::int64_t bar, std::int64_t firstBar) {
    std::int64_t result = 0;
    // With firstBar of at least 1, firstBar - 1 cannot overflow, so a single checked add is
    // enough: bar 3, firstBar 5 gives 7.
    if (firstBar >= 1) {
        if (__builtin_add_overflow(bar, firstBar - 1, &result))
            return std::nullopt;
        return result;
    }
    // For firstBar of 0 or below, firstBar - 1 could overflow at the minimum, so 1 comes off bar
    // instead: bar 3, firstBar -2 gives (3 - 1) + (-2) = 0.
    std::int64_t barBelow = 0;
    if (__builtin_sub_overflow(bar, 1, &barBelow) || __builtin_add_overflow(barBelow, firstBar, &result))
        return std::nullopt;
    return result;
}

// A matched slice's time as a bar number, truncated; nullopt for NaN, infinities and anything
// outside the 64-bit range (where a plain conversion would be undefined).
std::optional<std::int64_t> sliceBar(double time) {
    // 2^63 is exact as a double, and the bounds are written negated so that NaN fails them. The
    // upper bound is exclusive because 2^63 itself is past the 64-bit maximum.
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (!(time >= -kTwoTo63 && time < kTwoTo63))
        return std::nullopt;
    return static_cast<std::int64_t>(time);
}

// Entries of the score whose bar lies in [from, to], in list order.
std::vector<const BarTime*> sectionOf(const BarMap& score, std::int64_t from, std::int64_t to) {
    // The pointers point into `score` and stay valid only while it is unchanged.
    std::vector<const BarTime*> section;
    for (const BarTime& entry : score)
        if (entry.bar >= from && entry.bar <= to)
            section.push_back(&entry);
    return section;
}

// Appends all but the section's last entry `repetitions` times, carrying the running time.
// Stops for good once the list holds kMaxPlaybackEntries entries.
void appendSection(BarMap& playback, const std::vector<const BarTime*>& section, std::int64_t repetitions,
                   double& runningTime) {
    // An entry's length is the distance to the next entry, so a section of one entry has no bar to
    // play. This is also the case for a slice on the same bar as the previous one.
    if (section.size() < 2 || repetitions <= 0)
        return;
    std::vector<double> lengths;
    lengths.reserve(section.size() - 1);
    for (std::size_t k = 0; k + 1 < section.size(); ++k)
        lengths.push_back(roundToMillisecond(section[k + 1]->time - section[k]->time));

    for (std::int64_t r = 0; r < repetitions; ++r) {
        for (std::size_t k = 0; k < lengths.size(); ++k) {
            // The cap is checked before every entry, so the list never holds more than
            // kMaxPlaybackEntries.
            if (playback.size() >= kMaxPlaybackEntries)
                return;
            // A repeated bar keeps its bar number and beats but takes the running time, so each
            // playing of it gets a later time.
            playback.push_back(BarTime{section[k]->bar, runningTime, section[k]->beats});
            runningTime += lengths[k];
        }
    }
}

} // namespace

EngineState& engineState() {
    static EngineState state;
    return state;
}

BarMap renumberBars(BarMap bars, std::int64_t firstBar) {
    // The range end is checked first, so a map that numbers fine entry by entry but whose size +
    // firstBar overflows still comes back empty.
    if (!scoreRangeEnd(firstBar, bars.size()))
        return {};
    for (BarTime& entry : bars) {
        const std::optional<std::int64_t> bar = shiftedBar(entry.bar, firstBar);
        if (!bar)
            return {};
        entry.bar = *bar;
    }
    return bars;
}

std::optional<std::vector<SliceMarker>> matchSlicesToBars(const std::vector<SliceMarker>& markers,
                                                          const BarMap& score) {
    std::vector<SliceMarker> matched;
    matched.reserve(markers.size());
    for (const SliceMarker& marker : markers) {
        const auto onBarLine = std::find_if(score.begin(), score.end(), [&](const BarTime& entry) {
            return std::abs(entry.time - marker.time) <= kSliceTolerance;
        });
        if (onBarLine == score.end())
            return std::nullopt;
        // The match stores the bar number, not seconds, in the marker's time field; sliceBar later
        // turns it back into a bar.
        matched.push_back(SliceMarker{static_cast<double>(onBarLine->bar), marker.playCount});
    }
    return matched;
}

void buildPlaybackBarTimes(BarMap& playback, const std::vector<SliceMarker>& matched,
                           std::int64_t lastSlicePlayCount, bool anyMarkerReported, const BarMap& score) {
    const std::int64_t lastCount =
        anyMarkerReported ? lastSlicePlayCount : std::min<std::int64_t>(lastSlicePlayCount, 1);
    // all_of is true for no markers, so an empty match with a last count below 2 takes the plain
    // path.
    const bool everySliceOnce =
        std::all_of(matched.begin(), matched.end(), [](const SliceMarker& s) { return s.playCount == 1; });

    if (everySliceOnce && lastCount < 2) {
        printLine(QStringLiteral("no meaninful slices"));
        double t = 0.0;
        // Score times 10, 12 and 14 give playback entries for the first two bars at 0 and 2; the
        // last entry only closes the bar before it.
        for (std::size_t k = 0; k + 1 < score.size(); ++k) {
            playback.push_back(BarTime{score[k].bar, t, score[k].beats});
            t += score[k + 1].time - score[k].time;
        }
        return;
    }

    // Guards the front() and back() calls below.
    if (score.empty())
        return;

    struct Slice {
        double time;
        std::int64_t bar;
        std::int64_t playCount;
    };
    std::vector<Slice> slices;
    slices.reserve(matched.size());
    for (const SliceMarker& s : matched)
        if (const std::optional<std::int64_t> bar = sliceBar(s.time))
            slices.push_back(Slice{s.time, *bar, s.playCount});
    // stable_sort keeps slices that share a time in the order they were matched.
    std::stable_sort(slices.begin(), slices.end(), [](const Slice& a, const Slice& b) { return a.time < b.time; });

    // Each section runs from the previous slice's bar to this slice's bar, inclusive. Its last
    // entry is dropped, so the boundary bar starts the next section. For bars 1 to 5 and a slice
    // at bar 3 played twice, the list is 1, 2, 1, 2, then 3, 4. A slice bar before sectionStart
    // gives an empty section and adds nothing.
    std::int64_t sectionStart = score.front().bar;
    double runningTime = 0.0;
    for (const Slice& slice : slices) {
        const std::vector<const BarTime*> section = sectionOf(score, sectionStart, slice.bar);
        sectionStart = slice.bar;
        appendSection(playback, section, slice.playCount, runningTime);
    }

    // The part after the last slice plays once even for a last count of 0 or below.
    const std::vector<const BarTime*> finalSection = sectionOf(score, sectionStart, score.back().bar);
    appendSection(playback, finalSection, std::max<std::int64_t>(lastCount, 1), runningTime);
}

std::optional<std::int64_t> scoreRangeEnd(std::int64_t firstBar, std::size_t scoreSize) {
    // Checked before the cast, since a size_t may be larger than any int64.
    if (scoreSize > static_cast<std::size_t>(kInt64Max))
        return std::nullopt;
    std::int64_t end = 0;
    // firstBar 1 and 5 entries give 6, so bars 1 to 5 are in range.
    if (__builtin_add_overflow(static_cast<std::int64_t>(scoreSize), firstBar, &end))
        return std::nullopt;
    return end;
}

bool isBarInScoreRange(std::int64_t bar, std::int64_t firstBar, std::size_t scoreSize) {
    const std::optional<std::int64_t> end = scoreRangeEnd(firstBar, scoreSize);
    return end && firstBar <= bar && bar < *end;
}

std::optional<std::int64_t> indexOfBar(const BarMap& playback, std::int64_t bar) {
    // A linear scan that returns the first hit, so a bar that repeats resolves to its earliest
    // playing.
    for (std::size_t i = 0; i < playback.size(); ++i)
        if (playback[i].bar == bar)
            return static_cast<std::int64_t>(i);
    return std::nullopt;
}

} // namespace tavro
