// One slice marker of an Audio cue, as the QLab bridge reports it and the playback list unrolls it.
#pragma once

#include <cstdint>

namespace tavro {

// One slice marker as QLab reports it: the section of music ending at `time` plays `playCount` times.
// After matching, `time` carries the number of the bar line the marker lies on.
struct SliceMarker {
    double time = 0.0;          // seconds from the start of the Audio cue's file (or a bar number)
    std::int64_t playCount = 0; // repetitions of the section that ends here

    // Plain floating-point equality: a NaN time equals nothing.
    friend bool operator==(const SliceMarker&, const SliceMarker&) = default;
};

} // namespace tavro
