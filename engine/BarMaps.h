// Building a score's bar map: from a Standard MIDI File's tempo and time-signature events, or at
// one constant tempo for a memo cue. Both number bars from 1; the GO renumbers them afterwards.
#pragma once

#include "engine/BarTime.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

namespace tavro {

// The most entries a map read from a MIDI file may hold, the closing bar line included: a stray
// event far out in a file must not make us build millions of bars.
inline constexpr std::size_t kMaxBarLines = 100000;

// Prints "Loaded MIDI file", or "Failed to read MIDI file: " and the reason and returns an empty map.
// A file whose bars would be shorter than one tick, or whose map would hold more than kMaxBarLines
// entries, is refused like an unreadable one. Runs on the caller's thread; keeps no state.
BarMap barTimesFromSMF(const std::filesystem::path& file);

// The same for a file already in memory.
BarMap barTimesFromSMFData(std::span<const std::uint8_t> bytes);

// Exactly 1000 bar lines at (4 / denominator) * (numerator * (60 / tempo)) seconds each;
// empty when that length is not a finite positive number.
BarMap constantTempoBarTimes(std::int64_t numerator, std::int64_t denominator, double tempo);

} // namespace tavro
