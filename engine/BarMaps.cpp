// Bar maps from a MIDI file's tempo and time-signature events, and at one constant tempo.
// All seconds are plain double arithmetic in a fixed order, so every build places bar lines alike.
#include "engine/BarMaps.h"

#include "base/Printer.h"
#include "engine/MidiFile.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace tavro {

namespace {

// Time-code files have no quarter note; their ticks are read as if there were 480 to one.
constexpr std::int64_t kTimeCodeTicksPerQuarterNote = 480;
constexpr double kDefaultTempo = 120.0;
constexpr std::int64_t kConstantTempoBarLines = 1000;
constexpr int kMaxDenominatorExponent = 62; // 2^63 does not fit a signed 64-bit integer

struct TimeSignature {
    int numerator = 4;
    int denominatorExponent = 2;
};

// What the bar loop applies at one absolute tick.
struct TickEntry {
    std::int64_t tick = 0;
    std::optional<double> tempo;
    std::optional<TimeSignature> timeSig;
};

// Numerator x time base x 4 / denominator, truncated; 0 when the bar would be shorter than a tick.
std::int64_t ticksPerBar(const TimeSignature& sig, std::int64_t timeBase) {
    if (sig.denominatorExponent > kMaxDenominatorExponent)
        return 0;
    const std::int64_t denominator = std::int64_t{1} << sig.denominatorExponent;
    return std::int64_t{sig.numerator} * timeBase * 4 / denominator;
}

std::string describe(const TimeSignature& sig) {
    const std::string denominator = sig.denominatorExponent > kMaxDenominatorExponent
                                        ? "2^" + std::to_string(sig.denominatorExponent)
                                        : std::to_string(std::int64_t{1} << sig.denominatorExponent);
    return std::to_string(sig.numerator) + "/" + denominator;
}

struct BarMapOutcome {
    BarMap map;
    std::string error; // set when the file is refused
};

BarMapOutcome refuse(std::string reason) {
    BarMapOutcome outcome;
    outcome.error = std::move(reason);
    return outcome;
}

BarMapOutcome buildBarMap(const MidiFile& file) {
    const std::int64_t timeBase =
        file.timeBase.timeCode ? kTimeCodeTicksPerQuarterNote : std::int64_t{file.timeBase.ticksPerQuarterNote};
    if (timeBase < 1)
        return refuse("time base of 0 ticks per quarter note");

    // The tick map, in one pass. Changes are gathered in reading order, then stably sorted by tick
    // and folded, so that of two events of one kind at one tick the one read last wins.
    struct Change {
        std::int64_t tick;
        const MidiEvent* event;
    };
    std::vector<Change> changes;
    std::int64_t lastTick = 0;
    for (const MidiTrack& track : file.tracks) {
        std::int64_t tick = 0;
        for (const MidiEvent& event : track.events) {
            if (__builtin_add_overflow(tick, std::int64_t{event.deltaTicks()}, &tick))
                return refuse("event ticks beyond the 64-bit range");
            lastTick = std::max(lastTick, tick);
            if (event.kind() != MidiEventKind::Other)
                changes.push_back({tick, &event});
        }
    }
    std::stable_sort(changes.begin(), changes.end(),
                     [](const Change& a, const Change& b) { return a.tick < b.tick; });
    std::vector<TickEntry> tickMap;
    for (const Change& change : changes) {
        if (tickMap.empty() || tickMap.back().tick != change.tick)
            tickMap.push_back(TickEntry{change.tick, {}, {}});
        TickEntry& entry = tickMap.back();
        if (change.event->kind() == MidiEventKind::Tempo)
            entry.tempo = change.event->tempoBpm();
        else
            entry.timeSig = TimeSignature{change.event->numerator(), change.event->denominatorExponent()};
    }

    // Every time signature in the map is applied by the loop below; one that leaves less than a tick
    // per bar would keep it from ever passing a bar line.
    for (const TickEntry& entry : tickMap) {
        if (entry.timeSig && ticksPerBar(*entry.timeSig, timeBase) < 1)
            return refuse("time signature " + describe(*entry.timeSig) + " at tick " + std::to_string(entry.tick) +
                          " gives bars shorter than one tick");
    }

    double tempo = kDefaultTempo;
    TimeSignature sig;
    if (!tickMap.empty() && tickMap.front().tick == 0) {
        tempo = tickMap.front().tempo.value_or(tempo);
        sig = tickMap.front().timeSig.value_or(sig);
    }
    std::int64_t barTicks = ticksPerBar(sig, timeBase);

    BarMapOutcome outcome;
    BarMap& map = outcome.map;
    map.push_back(BarTime{1, 0.0, sig.numerator});
    std::int64_t nextBarLine = barTicks;
    std::int64_t position = 0;
    double seconds = 0.0;
    std::int64_t nextBar = 2;
    std::size_t nextEntry = 0;
    for (;;) {
        const bool eventPending = nextEntry < tickMap.size();
        const std::int64_t nextEvent = eventPending ? tickMap[nextEntry].tick : INT64_MAX;
        const std::int64_t next = std::min(nextEvent, nextBarLine);

        double newTempo = tempo;
        if (eventPending && next == nextEvent) {
            const TickEntry& entry = tickMap[nextEntry++];
            newTempo = entry.tempo.value_or(tempo);
            if (entry.timeSig) {
                // The bar line already scheduled stays; only the ones after it take the new length.
                sig = *entry.timeSig;
                barTicks = ticksPerBar(sig, timeBase);
            }
        }

        seconds += static_cast<double>(next - position) * ((60.0 / tempo) / static_cast<double>(timeBase));

        if (next == nextBarLine) {
            if (map.size() == kMaxBarLines)
                return refuse("more than " + std::to_string(kMaxBars) + " bars");
            map.push_back(BarTime{nextBar, roundToMillisecond(seconds), sig.numerator});
            // Cannot overflow while the map is capped, but a wrapped bar line must never be possible.
            if (__builtin_add_overflow(nextBarLine, barTicks, &nextBarLine))
                return refuse("bar lines beyond the 64-bit tick range");
            ++nextBar;
        }

        tempo = newTempo;
        position = next;
        if (next > lastTick)
            break;
    }
    return outcome;
}

BarMap finish(const MidiReadResult& read) {
    if (!read.ok()) {
        printLine(QStringLiteral("Failed to read MIDI file: ") + QString::fromStdString(read.error));
        return {};
    }
    BarMapOutcome outcome = buildBarMap(*read.file);
    if (!outcome.error.empty()) {
        printLine(QStringLiteral("Failed to read MIDI file: ") + QString::fromStdString(outcome.error));
        return {};
    }
    printLine(QStringLiteral("Loaded MIDI file"));
    return std::move(outcome.map);
}

} // namespace

BarMap barTimesFromSMF(const std::filesystem::path& file) {
    return finish(readMidiFile(file));
}

BarMap barTimesFromSMFData(std::span<const std::uint8_t> bytes) {
    return finish(parseMidiFile(bytes));
}

BarMap constantTempoBarTimes(std::int64_t numerator, std::int64_t denominator, double tempo) {
    const double barDuration =
        (4.0 / static_cast<double>(denominator)) * (static_cast<double>(numerator) * (60.0 / tempo));
    // The count needs every bar to have a positive length; 0, negative or non-finite values give none,
    // and so does a length so large that the later bar lines would be infinite.
    const double lastBarLine = static_cast<double>(kConstantTempoBarLines - 1) * barDuration;
    if (!std::isfinite(barDuration) || barDuration <= 0.0 || !std::isfinite(lastBarLine))
        return {};
    BarMap map;
    map.reserve(kConstantTempoBarLines);
    for (std::int64_t k = 0; k < kConstantTempoBarLines; ++k)
        map.push_back(BarTime{k + 1, static_cast<double>(k) * barDuration, numerator});
    return map;
}

} // namespace tavro
