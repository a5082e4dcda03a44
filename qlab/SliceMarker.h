// One slice marker of a music cue's Audio cue, as QLab reports it.
#pragma once

#include <cstdint>

namespace tavro {

struct SliceMarker {
    double time = 0.0;          // seconds from the start of the Audio cue's file
    std::int64_t playCount = 0; // repetitions of the section that ends here

    friend bool operator==(const SliceMarker&, const SliceMarker&) = default;
};

} // namespace tavro
