// Cost of the part of a GO that turns a long score and its slice markers into the playback list.
#include "base/Printer.h"
#include "engine/PlaybackList.h"

#include <benchmark/benchmark.h>

using namespace tavro;

namespace {

constexpr int kScoreBars = 10'000;
constexpr int kMarkers = 100;

// Bars of 2 s, every seventh one of 3 beats and 1.5 s, so that lengths vary.
BarMap longScore() {
    BarMap score;
    double time = 0.0;
    for (int k = 0; k < kScoreBars; ++k) {
        const bool short3 = k % 7 == 6;
        score.push_back(BarTime{k + 1, time, short3 ? 3 : 4});
        time += short3 ? 1.5 : 2.0;
    }
    return score;
}

// Markers a little off every hundredth bar line, in reported order, each section played twice.
std::vector<SliceMarker> markersFor(const BarMap& score) {
    std::vector<SliceMarker> markers;
    const int step = kScoreBars / kMarkers;
    for (int k = 1; k <= kMarkers; ++k)
        markers.push_back(SliceMarker{score[static_cast<std::size_t>(k * step - 1)].time + 0.04, 2});
    return markers;
}

void BM_MatchAndBuild(benchmark::State& state) {
    const BarMap score = longScore();
    const std::vector<SliceMarker> markers = markersFor(score);
    std::size_t entries = 0;
    for (auto _ : state) {
        BarMap playback;
        const auto matched = matchSlicesToBars(markers, score);
        buildPlaybackBarTimes(playback, *matched, 1, true, score);
        entries = playback.size();
        benchmark::DoNotOptimize(playback.data());
    }
    state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_MatchAndBuild)->Unit(benchmark::kMicrosecond);

void BM_Match(benchmark::State& state) {
    const BarMap score = longScore();
    const std::vector<SliceMarker> markers = markersFor(score);
    for (auto _ : state) {
        auto matched = matchSlicesToBars(markers, score);
        benchmark::DoNotOptimize(matched);
    }
}
BENCHMARK(BM_Match)->Unit(benchmark::kMicrosecond);

void BM_Build(benchmark::State& state) {
    const BarMap score = longScore();
    const auto matched = matchSlicesToBars(markersFor(score), score);
    for (auto _ : state) {
        BarMap playback;
        buildPlaybackBarTimes(playback, *matched, 1, true, score);
        benchmark::DoNotOptimize(playback.data());
    }
}
BENCHMARK(BM_Build)->Unit(benchmark::kMicrosecond);

// Without slices the list is the score less its closing entry; the log line goes to a capture.
void BM_BuildUnsliced(benchmark::State& state) {
    const BarMap score = longScore();
    PrintCapture quiet;
    for (auto _ : state) {
        BarMap playback;
        buildPlaybackBarTimes(playback, {}, 1, false, score);
        benchmark::DoNotOptimize(playback.data());
        quiet.clear();
    }
}
BENCHMARK(BM_BuildUnsliced)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
