// Main-thread cost of one tick of the count: the step itself and its "BAR: " text going out through
// the real server to one device on the loopback interface.
#include "base/AppConsole.h"
#include "base/Clock.h"
#include "base/Printer.h"
#include "base/Settings.h"
#include "engine/BarCounterManager.h"
#include "engine/BeatProgressModel.h"
#include "engine/PlaybackList.h"
#include "tests/remote/support/Loopback.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <cstdio>

using namespace tavro;
using namespace tavro::testing;

namespace {

constexpr double kStart = 1'700'000'000.0;

// The server with one device connected, and a count over a long list of 2 s bars.
struct Rig {
    Rig()
        : settings(dir.filePath("settings.ini")), server(settings, console, port),
          manager(state, model, server, settings, clock, [](const QString&) { return true; }) {
        server.startServer();
        // It reads and forgets everything.
        device = std::make_unique<ReadingDevice>(port, [](const char*, std::size_t) {});
        if (!waitForConnections(server, 1, 30'000)) {
            std::fprintf(stderr, "the device could not connect\n");
            std::exit(1);
        }
        for (int k = 0; k < 1000; ++k)
            state.playbackBarTimes.push_back(BarTime{k + 1, 2.0 * k, 4});
        state.scoreBarTimes = state.playbackBarTimes;
        state.scoreBarTimes.push_back(BarTime{1001, 2000.0, 4});
        state.firstBar = 1;
        state.requestedBar = 1;
        state.requestSource = QStringLiteral("Chase"); // the sync value is read and added
        restart();
    }

    void restart() {
        state.currentBarIndex = 0;
        state.startBarTime = 0.0;
        state.countStartTime = kStart;
        clock.set(kStart);
    }

    PrintCapture quiet;
    QTemporaryDir dir;
    Settings settings;
    AppConsole console;
    quint16 port = freePort();
    LoopbackServer server;
    std::unique_ptr<ReadingDevice> device;
    EngineState state;
    BeatProgressModel model;
    ManualClock clock{kStart};
    BarCounterManager manager;
};

Rig& rig() {
    static Rig* r = new Rig;
    return *r;
}

// Ticks 50 ms apart, so a bar change comes every 40 ticks as at 120 beats per minute in 4/4.
void advanceOneTick(Rig& r) {
    r.clock.advance(0.05);
    if (r.state.currentBarIndex >= 990)
        r.restart();
}

// The step and the broadcast call, as the timer's action runs them.
void BM_Tick(benchmark::State& state) {
    Rig& r = rig();
    for (auto _ : state) {
        advanceOneTick(r);
        benchmark::DoNotOptimize(r.manager.updateBarCount());
        // The socket's buffer is written out between ticks, as the event loop does; not timed.
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Tick)->Unit(benchmark::kMicrosecond);

// The whole of the main thread's work for one tick: the timer's action (step, broadcast, the counter's
// text queued) and the event loop writing the bytes to the device's socket and setting the counter.
void BM_TickAndDelivery(benchmark::State& state) {
    Rig& r = rig();
    for (auto _ : state) {
        advanceOneTick(r);
        r.manager.timerFired();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_TickAndDelivery)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    rig();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
