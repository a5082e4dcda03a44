// Building a score's bar map: from a Standard MIDI File's tempo and time-signature events, or at
// one constant tempo for a memo cue. Both number bars from 1; the GO renumbers them afterwards.
#pragma once

#include "engine/BarTime.h"

#include <cstdint>
#include <filesystem>

namespace tavro {

// Prints "Loaded MIDI file", or "Failed to read MIDI file: " and the reason and returns an empty map.
// Runs on the caller's thread; keeps no state.
BarMap barTimesFromSMF(const std::filesystem::path& file);

// Exactly 1000 bar lines at (4 / denominator) * (numerator * (60 / tempo)) seconds each;
// empty when that length is not a finite positive number.
BarMap constantTempoBarTimes(std::int64_t numerator, std::int64_t denominator, double tempo);

} // namespace tavro
