// The engine state that ties a GO to the running count, and the plain functions that turn a score
// bar map and the Audio cue's slice markers into the playback list: bars in the order they sound.
#pragma once

#include "base/BarTime.h"
#include "base/SliceMarker.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tavro {

// The sources of a GO, as EngineState::requestSource holds them.
namespace RequestSource {
inline constexpr const char* kQLab = "QLab";
inline constexpr const char* kRemote = "Remote";
inline constexpr const char* kChase = "Chase";
} // namespace RequestSource

// Everything the GO, the count and the scripting commands share. Main thread only; no lock.
struct EngineState {
    BarMap scoreBarTimes;               // bars renumbered from firstBar; the last entry only closes the bar before it
    BarMap playbackBarTimes;            // bars in playing order, times from 0
    double countStartTime = 0.0;        // Unix seconds at which the start bar began to sound
    double startBarTime = 0.0;          // playback-list time of the start bar
    std::int64_t firstBar = 0;          // the score's first bar as QLab reported it
    std::int64_t requestedBar = 1;      // bar asked for by the last GO that went ahead
    std::int64_t currentBarIndex = 1;   // index into playbackBarTimes of the entry being counted
    QString requestSource;              // "QLab", "Remote" or "Chase"
    QString currentCueID;               // unique ID of the Group cue of the last GO that went ahead
    bool devampRequested = false;       // the count leaves the current repeat at its end
};

// The application's one instance. Main thread only; tests make their own EngineState.
EngineState& engineState();

// Slice repeats are unrolled into at most this many playback entries; the unrolling stops there,
// so a vamp with an absurd play count gives a long but bounded list whose entries are all exact.
inline constexpr std::size_t kMaxPlaybackEntries = 2'000'000;

// Markers must lie within this many seconds (inclusive) of a bar line.
inline constexpr double kSliceTolerance = 0.1;

// Every bar becomes bar + firstBar - 1, times and beats kept. A map whose numbers (or whose range
// end, size + firstBar) would leave the 64-bit range cannot be numbered: the result is then empty,
// and an empty score puts every bar out of range.
BarMap renumberBars(BarMap bars, std::int64_t firstBar);

// Each marker matched to the first score entry, in list order, within the tolerance; the match
// carries that entry's bar as its time and the marker's play count. nullopt when any marker
// lies off every bar line. No markers give an empty list.
std::optional<std::vector<SliceMarker>> matchSlicesToBars(const std::vector<SliceMarker>& markers,
                                                          const BarMap& score);

// Appends the playback list for the matched slices to `playback` (the GO's own, fresh list).
// Without meaningful slices the list is the score without its last entry, times from 0, unrounded,
// and "no meaninful slices" is printed. With them, each section plays as often as its slice says and
// the part after the last slice as often as the last slice play count; bar lengths are rounded to
// the millisecond. A negative play count counts as 0; a matched slice whose time is not a 64-bit
// bar number is skipped.
void buildPlaybackBarTimes(BarMap& playback, const std::vector<SliceMarker>& matched,
                           std::int64_t lastSlicePlayCount, bool anyMarkerReported, const BarMap& score);

// N = scoreSize + firstBar, the first bar past the score's range; nullopt beyond the 64-bit range.
std::optional<std::int64_t> scoreRangeEnd(std::int64_t firstBar, std::size_t scoreSize);

// firstBar <= bar < N. Nothing is in range when N cannot be represented.
bool isBarInScoreRange(std::int64_t bar, std::int64_t firstBar, std::size_t scoreSize);

// The first index whose bar equals `bar`: with repeats, the bar's first playing.
std::optional<std::int64_t> indexOfBar(const BarMap& playback, std::int64_t bar);

} // namespace tavro
