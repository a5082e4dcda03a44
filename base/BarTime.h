// One bar line of a bar map, and the map itself.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace tavro {

struct BarTime {
    std::int64_t bar = 0;  // bar number
    double time = 0.0;     // start of the bar, seconds from the start of the music
    std::int64_t beats = 0; // numerator of the time signature in force at the bar's start
};

// Bar lines in increasing bar number and time. A map read from a MIDI file ends with the
// bar line that closes the music: it has a start time but is not played as a bar.
using BarMap = std::vector<BarTime>;

// Bar lines and sliced bar lengths are kept to the millisecond: seconds x 1000, rounded with halves
// away from zero (as std::round does), then / 1000.
inline double roundToMillisecond(double seconds) {
    return std::round(seconds * 1000.0) / 1000.0;
}

} // namespace tavro
