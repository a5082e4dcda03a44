// Cost of reading a MIDI file and building its bar map, for files of 1k to 1M events.
#include "base/Printer.h"
#include "engine/BarMaps.h"
#include "engine/MidiFile.h"
#include "tests/engine/midi_builder.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <vector>

namespace {

using tavro::test::appendBigEndian;
using tavro::test::appendVariableLength;
using tavro::test::Bytes;

// Builds a format-0 file with one track of `events` events, each 96 ticks after the one before
// except the first. For 1000 events the loop writes 999, and the end-of-track event makes the
// 1000th.
Bytes makeFile(std::int64_t events) {
    Bytes body;
    for (std::int64_t i = 0; i < events - 1; ++i) {
        appendVariableLength(body, i == 0 ? 0 : 96);
        // Every 256th event is a time-signature meta event, cycling through the three pairs. i =
        // 255 also meets i % 64 == 63, but this branch is tested first and wins.
        if (i % 256 == 255) {
            static const std::uint8_t kSignatures[][2] = {{3, 2}, {7, 3}, {4, 2}};
            const auto* sig = kSignatures[(i / 256) % 3];
            body.insert(body.end(), {0xFF, 0x58, 4, sig[0], sig[1], 24, 8});
        } else if (i % 64 == 63) {
            const std::uint32_t micros = (i / 64) % 2 ? 500000 : 600000;
            body.insert(body.end(), {0xFF, 0x51, 3, std::uint8_t(micros >> 16), std::uint8_t(micros >> 8),
                                     std::uint8_t(micros)});
        } else if (i == 0) {
            body.insert(body.end(), {0x90, 60, 100});
        } else {
            // Writes two data bytes only, with no status byte: a pitch cycling over twelve values,
            // and a velocity of 100 on even i and 0 on odd i.
            body.insert(body.end(), {std::uint8_t(60 + i % 12), std::uint8_t(i % 2 ? 0 : 100)});
        }
    }
    body.insert(body.end(), {0, 0xFF, 0x2F, 0});

    // The header chunk gives length 6, format 0 and one track, then the division of 480 ticks per
    // quarter note. The track chunk's length is the body's size.
    Bytes file{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1};
    appendBigEndian(file, 480, 2);
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    appendBigEndian(file, static_cast<std::uint32_t>(body.size()), 4);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

const Bytes& fileOf(std::int64_t events) {
    // Each size is built once and kept, so generating the file is never timed. std::map nodes do
    // not move, so the returned references stay valid.
    static std::map<std::int64_t, Bytes> files;
    auto it = files.find(events);
    if (it == files.end())
        it = files.emplace(events, makeFile(events)).first;
    return it->second;
}

void BM_ParseMidiFile(benchmark::State& state) {
    const Bytes& bytes = fileOf(state.range(0));
    for (auto _ : state) {
        tavro::MidiReadResult result = tavro::parseMidiFile(bytes);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}

void BM_BarMapFromMidiFile(benchmark::State& state) {
    const Bytes& bytes = fileOf(state.range(0));
    // Lines printed while the map is built go to the capture, not standard output. Clearing it on
    // each iteration keeps its list from growing.
    tavro::PrintCapture capture;
    std::size_t bars = 0;
    for (auto _ : state) {
        tavro::BarMap map = tavro::barTimesFromSMFData(bytes);
        bars = map.size();
        benchmark::DoNotOptimize(map);
        capture.clear();
    }
    if (bars == 0)
        state.SkipWithError("the file was refused");
    state.counters["bars"] = static_cast<double>(bars);
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}

// Bars without events: one note far out gives a map of exactly the most bars allowed.
void BM_BarMapOfMostBars(benchmark::State& state) {
    Bytes body;
    // 1920 ticks is four quarter notes at 480 ticks each, so the single note lies (kMaxBarLines -
    // 2) such lengths in.
    appendVariableLength(body, static_cast<std::uint32_t>((tavro::kMaxBarLines - 2) * 1920));
    body.insert(body.end(), {0x90, 60, 100, 0, 0xFF, 0x2F, 0});
    Bytes file{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
    appendBigEndian(file, static_cast<std::uint32_t>(body.size()), 4);
    file.insert(file.end(), body.begin(), body.end());
    tavro::PrintCapture capture;
    std::size_t bars = 0;
    for (auto _ : state) {
        tavro::BarMap map = tavro::barTimesFromSMFData(file);
        bars = map.size();
        benchmark::DoNotOptimize(map);
        capture.clear();
    }
    if (bars != tavro::kMaxBarLines)
        state.SkipWithError("unexpected bar count");
    state.counters["bars"] = static_cast<double>(bars);
}

} // namespace

// Runs the sizes 1000, 10000, 100000 and 1000000; oN fits the times to growth linear in events.
BENCHMARK(BM_ParseMidiFile)
    ->RangeMultiplier(10)
    ->Range(1000, 1000000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_BarMapFromMidiFile)
    ->RangeMultiplier(10)
    ->Range(1000, 1000000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_BarMapOfMostBars)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
