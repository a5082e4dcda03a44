// The GO's own time, from the call to the moment the load script reaches QLab, with a QLab that
// answers every script at once: for a memo score of 1,000 bars and a MIDI file of 100,000 events.
#include "base/AppConsole.h"
#include "base/Broadcaster.h"
#include "base/Clock.h"
#include "base/Printer.h"
#include "base/Settings.h"
#include "engine/BarCounterManager.h"
#include "engine/BeatProgressModel.h"
#include "engine/GoToBar.h"
#include "engine/PlaybackList.h"
#include "qlab/QLabIntegration.h"
#include "qlab/RunningApplications.h"
#include "tests/engine/midi_builder.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

using namespace tavro;

namespace {

using SteadyClock = std::chrono::steady_clock;

// Answers each script as QLab would, without delay, and notes when the load script arrives.
class InstantQLab final : public ScriptRunner {
public:
    // Returned as text to the script that contains "set requestSource to"; each benchmark sets it
    // before its first GO.
    QString cueReply;
    // Returned as one list to the slice markers script; left empty, as in two of the benchmarks,
    // the reply is an empty list.
    QList<ScriptDescriptor> markers;
    // Overwritten each time a load script arrives; run() reads it after every GO to time that
    // iteration.
    SteadyClock::time_point loadArrived;

    // Picks the reply by a fragment of the script's source, testing the load script first; any
    // script that matches none of the fragments succeeds with an empty descriptor.
    ScriptOutcome run(const QString& source) override {
        if (source.contains(QLatin1String("load myCue time"))) {
            loadArrived = SteadyClock::now();
            return ScriptOutcome::succeeded({});
        }
        if (source.contains(QLatin1String("set requestSource to")))
            return ScriptOutcome::succeeded(ScriptDescriptor::text(cueReply));
        if (source.contains(QLatin1String("running of myCue")))
            return ScriptOutcome::succeeded(ScriptDescriptor::text(QStringLiteral("false")));
        if (source.contains(QLatin1String("last slice play count")))
            return ScriptOutcome::succeeded(ScriptDescriptor::integer(1));
        if (source.contains(QLatin1String("slice markers")))
            return ScriptOutcome::succeeded(ScriptDescriptor::list(markers));
        return ScriptOutcome::succeeded({});
    }
};

class QLabRuns final : public RunningApplications {
public:
    // Any name counts as a running application.
    bool isRunning(const QString&) override { return true; }
};

class NoDevices final : public Broadcaster {
public:
    // Drops every text meant for devices, so sending them adds nothing to the measured time.
    void broadcast(const QString&) override {}
};

// Members are built in declaration order, so dir exists before settings takes a path inside it,
// and the fakes exist before qlab, manager and context take references to them.
struct GoBench {
    QTemporaryDir dir;
    Settings settings{dir.filePath(QStringLiteral("settings.ini"))};
    InstantQLab qlabScripts;
    QLabRuns running;
    AppConsole console;
    NoDevices devices;
    QLabIntegration qlab{qlabScripts, running, console, devices, settings};
    EngineState engine;
    BeatProgressModel progress;
    BarCounterManager manager{
        engine, progress, devices, settings, SystemClock::shared(), [](const QString&) { return true; }};
    GoContext context{engine, qlab, progress, devices, SystemClock::shared()};

    // Each iteration is timed from just before goToBar to the moment the load script arrived, not
    // to goToBar's return, which is why the benchmarks use manual time. Stopping the timer and
    // clearing the capture after each GO lets the next one start from the same state without
    // printed lines piling up.
    void run(benchmark::State& state, std::int64_t bar) {
        PrintCapture printed;
        for (auto _ : state) {
            const SteadyClock::time_point start = SteadyClock::now();
            goToBar(manager, QStringLiteral("Remote"), bar, context);
            state.SetIterationTime(std::chrono::duration<double>(qlabScripts.loadArrived - start).count());
            manager.stopTimer(false);
            printed.clear();
        }
        // Both sizes are read after the last iteration and reported beside the time.
        state.counters["score"] = static_cast<double>(engine.scoreBarTimes.size());
        state.counters["playback"] = static_cast<double>(engine.playbackBarTimes.size());
        if (engine.playbackBarTimes.empty())
            state.SkipWithError("the GO did not start");
    }
};

// The last bar that plays, so that the search walks the whole playback list.
void BM_GoMemo1000Bars(benchmark::State& state) {
    GoBench bench;
    bench.qlabScripts.cueReply = QStringLiteral("999,  120,  4,  4, 1, G1");
    bench.run(state, 999);
}
BENCHMARK(BM_GoMemo1000Bars)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The same with ten slices, each section played twice.
void BM_GoMemo1000BarsSliced(benchmark::State& state) {
    GoBench bench;
    bench.qlabScripts.cueReply = QStringLiteral("999,  120,  4,  4, 1, G1");
    // Ten markers at 180.04 s, 360.04 s and so on up to 1800.04 s, each paired with the integer 2.
    for (int k = 1; k <= 10; ++k)
        bench.qlabScripts.markers.append(
            ScriptDescriptor::list({ScriptDescriptor::real(k * 180.0 + 0.04), ScriptDescriptor::integer(2)}));
    bench.run(state, 999);
}
BENCHMARK(BM_GoMemo1000BarsSliced)->UseManualTime()->Unit(benchmark::kMicrosecond);

// 100,000 note events five to a beat, with a tempo change every hundredth event.
void BM_GoMidi100kEvents(benchmark::State& state) {
    GoBench bench;
    test::Track track;
    track.timeSignature(0, 4, 2).tempo(0, test::kTempo120);
    // Every hundredth event adds a tempo change before its note, alternating: k = 100 gives 60, k
    // = 200 gives back 120, k = 300 gives 60.
    for (int k = 1; k <= 100'000; ++k) {
        if (k % 100 == 0)
            track.tempo(0, k % 200 == 0 ? test::kTempo120 : test::kTempo60);
        track.note(96);
    }
    track.endOfTrack();
    // Built in memory, then written into the temporary directory so the cue reply can name it by
    // path.
    const test::Bytes bytes = test::midiFile(480, {track}, 0);
    const QString path = bench.dir.filePath(QStringLiteral("score.mid"));
    QFile file(path);
    // A short write is treated like a failed open and skips the benchmark.
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size())) !=
            static_cast<qint64>(bytes.size())) {
        state.SkipWithError("cannot write the MIDI file");
        return;
    }
    file.close();
    // 20 events a bar: 5,000 bars; the last one that plays.
    bench.qlabScripts.cueReply = path + QStringLiteral(", 5000, 1, G1");
    bench.run(state, 5000);
}
BENCHMARK(BM_GoMidi100kEvents)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // The application object exists before any benchmark runs and lasts until all of them have
    // finished.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
