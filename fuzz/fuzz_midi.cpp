// Feeds arbitrary bytes to the MIDI file reader and to the bar map built from them, and checks
// that whatever map comes out is one the count can use.
#include "base/Printer.h"
#include "engine/BarMaps.h"
#include "engine/MidiFile.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tavro;
    static PrintCapture capture; // keeps the printed lines off the fuzzer's output
    const std::span<const std::uint8_t> bytes(data, size);

    const MidiReadResult read = parseMidiFile(bytes);
    if (read.ok() == !read.error.empty())
        std::abort();

    const BarMap map = barTimesFromSMFData(bytes);
    capture.clear();
    if (map.empty())
        return 0;
    if (!read.ok() || map.size() < 2 || map.size() > kMaxBarLines)
        std::abort();
    for (std::size_t i = 0; i < map.size(); ++i) {
        const BarTime& b = map[i];
        if (b.bar != static_cast<std::int64_t>(i) + 1 || b.beats < 1 || !std::isfinite(b.time))
            std::abort();
        if (i > 0 && b.time < map[i - 1].time)
            std::abort();
    }
    return 0;
}
