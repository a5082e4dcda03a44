// Main-thread cost of one 50 ms tick of the count with the main window shown: the count's step,
// the counter's text and the beat strip published, and the window repainted. Run it on the
// platform to measure (QT_QPA_PLATFORM=xcb under Xvfb, or offscreen).
#include "base/AppConsole.h"
#include "base/Broadcaster.h"
#include "base/Clock.h"
#include "base/Printer.h"
#include "base/Settings.h"
#include "engine/BarCounterManager.h"
#include "engine/BeatProgressModel.h"
#include "engine/PlaybackList.h"
#include "qlab/QLabIntegration.h"
#include "qlab/RunningApplications.h"
#include "qlab/ScriptRunner.h"
#include "remote/TCPServer.h"
#include "ui/BeatProgressView.h"
#include "ui/ContentView.h"
#include "ui/CounterButton.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace tavro;

namespace {

constexpr int kBars = 10'000;
constexpr double kTick = 0.05;

class NoQLab final : public ScriptRunner, public RunningApplications {
public:
    ScriptOutcome run(const QString&) override { return ScriptOutcome::succeeded({}); }
    bool isRunning(const QString&) override { return false; }
};

// Counts the paints of the widget it watches: each tick must repaint, or the figure means little.
class PaintCounter final : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

class NoDevices final : public Broadcaster {
public:
    void broadcast(const QString&) override {}
};

// Bars of 2 s in 4/4, with every third bar in 3/4 so that the strip changes its capsules too.
void fillScore(EngineState& state) {
    double time = 0.0;
    for (int bar = 1; bar <= kBars; ++bar) {
        const int beats = bar % 3 == 0 ? 3 : 4;
        state.scoreBarTimes.push_back(BarTime{bar, time, beats});
        time += beats * 0.5;
    }
    state.playbackBarTimes.assign(state.scoreBarTimes.begin(), state.scoreBarTimes.end() - 1);
    state.firstBar = 1;
    state.requestedBar = 1;
    state.currentBarIndex = 0;
    state.startBarTime = 0.0;
    state.requestSource = QStringLiteral("QLab");
}

void BM_TickWithWindowShown(benchmark::State& bench) {
    QTemporaryDir dir;
    Settings settings(dir.filePath(QStringLiteral("settings.ini")));
    AppConsole console;
    NoQLab qlabStandIn;
    NoDevices devices;
    ManualClock clock;
    EngineState state;
    fillScore(state);
    state.countStartTime = clock.nowUnixSeconds();
    BeatProgressModel progress;
    TCPServer server(settings, console);
    QLabIntegration qlab(qlabStandIn, qlabStandIn, console, devices, settings);
    BarCounterManager manager(state, progress, devices, settings, clock, [](const QString&) { return true; });
    ContentView view(MainViewServices{manager, progress, qlab, server, console, settings,
                                      GoContext{state, qlab, progress, devices, clock}});
    view.show();
    QCoreApplication::processEvents();
    PaintCounter counterPaints;
    PaintCounter stripPaints;
    view.counterButton()->installEventFilter(&counterPaints);
    view.progressView()->installEventFilter(&stripPaints);

    for (auto _ : bench) {
        clock.advance(kTick);
        manager.timerFired();
        // The queued counter text and the repaint it and the strip asked for.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        if (state.currentBarIndex + 2 >= static_cast<std::int64_t>(state.playbackBarTimes.size())) {
            bench.PauseTiming();
            state.currentBarIndex = 0;
            state.countStartTime = clock.nowUnixSeconds();
            bench.ResumeTiming();
        }
    }
    const double ticks = static_cast<double>(bench.iterations());
    bench.counters["counterPaintsPerTick"] = counterPaints.paints / ticks;
    bench.counters["stripPaintsPerTick"] = stripPaints.paints / ticks;
}
BENCHMARK(BM_TickWithWindowShown)->Unit(benchmark::kMicrosecond)->MinTime(5.0);

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    PrintCapture quiet; // the count's lines are not what is measured
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
