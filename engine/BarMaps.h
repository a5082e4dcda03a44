// Building a score's bar map: from a Standard MIDI File's tempo and time-signature events, or at
// one constant tempo for a memo cue. Both number bars from 1; the GO renumbers them afterwards.
#pragma once

#include "base/BarTime.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

namespace tavro {

// The most bars a map read from a MIDI file may hold: a stray event far out in a file must not make
// us build millions of them. The map has one entry more, the bar line that closes the last bar.
inline constexpr std::size_t kMaxBars = 100000;
inline constexpr std::size_t kMaxBarLines = kMaxBars + 1;

// Prints "Loaded MIDI file", or "Failed to read MIDI file: " and the reason and returns an empty map.
// A file whose bars would be shorter than one tick, or which holds more than kMaxBars bars, is
// refused like an unreadable one. Runs on the caller's thread; keeps no state.
BarMap barTimesFromSMF(const std::filesystem::path& file);

// The same for a file already in memory.
BarMap barTimesFromSMFData(std::span<const std::uint8_t> bytes);

// Exactly 1000 bar lines at (4 / denominator) * (numerator * (60 / tempo)) seconds each;
// empty when that length is not a finite positive number or the last line lies beyond any double.
BarMap constantTempoBarTimes(std::int64_t numerator, std::int64_t denominator, double tempo);

} // namespace tavro
