// Timed run of the real count with one device on the loopback interface: how regularly the timer
// ticks, and how far the position a device is told lies from where the music is when the text
// arrives. Usage: count_timing [seconds]   (60 by default; not run by the test script)
#include "base/AppConsole.h"
#include "base/Clock.h"
#include "base/Printer.h"
#include "base/Settings.h"
#include "bench/RunSupport.h"
#include "engine/BarCounterManager.h"
#include "engine/BeatProgressModel.h"
#include "engine/PlaybackList.h"
#include "tests/remote/support/Loopback.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

using namespace tavro;
using namespace tavro::bench;
using namespace tavro::testing;

namespace {

// Passes every text on to the server and notes when each "BAR: " went out (one per tick).
class TimedBroadcaster : public Broadcaster {
public:
    explicit TimedBroadcaster(Broadcaster& server) : m_server(server) {}
    void broadcast(const QString& text) override {
        if (text.startsWith(QLatin1String("BAR: "))) {
            barSentAt.push_back(std::chrono::steady_clock::now());
            barSentAtUnix.push_back(SystemClock::shared().nowUnixSeconds());
        }
        m_server.broadcast(text);
    }
    std::vector<std::chrono::steady_clock::time_point> barSentAt;
    std::vector<double> barSentAtUnix;

private:
    Broadcaster& m_server;
};

struct Arrival {
    double at; // Unix seconds when the read returned
    std::string bytes;
};

// What a device got: the wall-clock time of every read and its bytes.
class Arrivals {
public:
    void note(const char* bytes, std::size_t size) {
        const double at = SystemClock::shared().nowUnixSeconds();
        std::lock_guard lock(m_mutex);
        m_arrivals.push_back(Arrival{at, std::string(bytes, size)});
    }
    std::vector<Arrival> all() {
        std::lock_guard lock(m_mutex);
        return m_arrivals;
    }

private:
    std::mutex m_mutex;
    std::vector<Arrival> m_arrivals;
};

void report(const char* what, std::vector<double> values, const char* unit) {
    std::sort(values.begin(), values.end());
    std::printf("%s: median %.3f %s, p99 %.3f %s, max %.3f %s, min %.3f %s (%zu samples)\n", what,
                percentile(values, 0.5), unit, percentile(values, 0.99), unit,
                values.empty() ? 0.0 : values.back(), unit, values.empty() ? 0.0 : values.front(), unit,
                values.size());
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string line;
    std::getline(in, line);
    return line;
}

} // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    Settings settings(dir.filePath("settings.ini"));
    AppConsole console;
    PrintCapture quiet;
    const quint16 port = freePort();
    LoopbackServer server(settings, console, port);
    server.startServer();
    Arrivals arrivals;
    ReadingDevice device(port,
                         [&arrivals](const char* bytes, std::size_t size) { arrivals.note(bytes, size); });
    if (!waitForConnections(server, 1, 30'000)) {
        std::fprintf(stderr, "the device could not connect\n");
        return 1;
    }

    // Bars of 2 s in 4/4 with every third one 1.5 s in 3/4, enough for the run.
    EngineState state;
    double t = 0.0;
    for (int k = 0; t < seconds + 60.0; ++k) {
        const bool short3 = k % 3 == 2;
        state.playbackBarTimes.push_back(BarTime{k + 1, t, short3 ? 3 : 4});
        t += short3 ? 1.5 : 2.0;
    }
    state.scoreBarTimes = state.playbackBarTimes;
    state.scoreBarTimes.push_back(BarTime{std::int64_t(state.playbackBarTimes.size()) + 1, t, 4});
    state.firstBar = 1;
    state.requestedBar = 1;
    state.currentBarIndex = 0;
    state.startBarTime = 0.0;
    state.requestSource = QStringLiteral("QLab");
    std::map<std::int64_t, std::size_t> entryOfBar;
    for (std::size_t k = 0; k < state.playbackBarTimes.size(); ++k)
        entryOfBar[state.playbackBarTimes[k].bar] = k;

    BeatProgressModel model;
    TimedBroadcaster broadcaster(server);
    BarCounterManager manager(state, model, broadcaster, settings, SystemClock::shared(),
                              [](const QString&) { return true; });

    std::printf("load average before: %s\n", loadAverage().c_str());
    state.countStartTime = SystemClock::shared().nowUnixSeconds();
    manager.startTimer(QStringLiteral("cue"));
    QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, &app, [&] {
        manager.stopTimer(false);
        // Let the last texts reach the device.
        QTimer::singleShot(500, &app, &QCoreApplication::quit);
    });
    app.exec();
    device.stop();
    std::printf("load average after: %s\n", loadAverage().c_str());

    std::vector<double> intervalsMs;
    for (std::size_t k = 1; k < broadcaster.barSentAt.size(); ++k)
        intervalsMs.push_back(
            std::chrono::duration<double, std::milli>(broadcaster.barSentAt[k] - broadcaster.barSentAt[k - 1])
                .count());

    // Messages have no framing: split the stream at each "BAR: " or "BPB: ". A read that carries
    // several texts gives each of them its arrival time.
    static const QRegularExpression kBar(QStringLiteral("BAR: (-?\\d+)\\.(\\d+) (\\S+?)(?=BAR: |BPB: |$)"));
    std::vector<double> errorsMs;
    std::vector<double> deliveryMs; // the k-th "BAR: " received is the k-th sent: no framing, but in order
    int unknown = 0;
    for (const Arrival& arrival : arrivals.all()) {
        const QString text = QString::fromStdString(arrival.bytes);
        auto it = kBar.globalMatch(text);
        while (it.hasNext()) {
            const auto match = it.next();
            if (deliveryMs.size() < broadcaster.barSentAtUnix.size())
                deliveryMs.push_back((arrival.at - broadcaster.barSentAtUnix[deliveryMs.size()]) * 1000.0);
            const std::int64_t bar = match.captured(1).toLongLong();
            const double fraction = match.captured(3).toDouble();
            const auto found = entryOfBar.find(bar);
            if (found == entryOfBar.end() || found->second + 1 >= state.playbackBarTimes.size()) {
                ++unknown;
                continue;
            }
            const BarTime& entry = state.playbackBarTimes[found->second];
            const double length = state.playbackBarTimes[found->second + 1].time - entry.time;
            const double told = entry.time + fraction * length;
            const double actual = arrival.at - state.countStartTime + state.startBarTime;
            errorsMs.push_back((told - actual) * 1000.0);
        }
    }
    std::vector<double> absErrorsMs;
    for (double e : errorsMs)
        absErrorsMs.push_back(std::fabs(e));

    std::printf("run: %d s, %zu ticks sent, %zu texts received, %d unparsed\n", seconds,
                broadcaster.barSentAt.size(), errorsMs.size(), unknown);
    report("tick interval", intervalsMs, "ms");
    report("position told minus position at arrival", errorsMs, "ms");
    report("position error, absolute", absErrorsMs, "ms");
    report("of which broadcast to arrival", deliveryMs, "ms");
    return 0;
}
