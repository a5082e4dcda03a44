// Main-thread cost of one tick of the count: the step itself and its "BAR: " text going out through
// the real server to one device on the loopback interface.
#include "engine/AppConsole.h"
#include "engine/BarCounterManager.h"
#include "engine/BeatProgressModel.h"
#include "engine/Clock.h"
#include "engine/PlaybackList.h"
#include "engine/Printer.h"
#include "engine/Settings.h"
#include "remote/TCPServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace tavro;

namespace {

constexpr double kStart = 1'700'000'000.0;

quint16 freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

class NoAdvertisement : public BonjourPublisher {
    class Service : public BonjourService {
        void publish() override {}
        void stop() override {}
    };

public:
    std::unique_ptr<BonjourService> createService(const BonjourServiceInfo&) override {
        return std::make_unique<Service>();
    }
};

// One device that reads and forgets everything, on a thread of its own.
class Device {
public:
    explicit Device(quint16 port) {
        m_thread = std::thread([this, port] {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            while (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
                ::usleep(10'000);
            m_fd = fd;
            char buffer[65536];
            while (::read(fd, buffer, sizeof buffer) > 0)
                m_bytes += 1;
        });
    }
    ~Device() {
        ::shutdown(m_fd.load(), SHUT_RDWR);
        m_thread.join();
        ::close(m_fd);
    }

private:
    std::thread m_thread;
    std::atomic<int> m_fd{-1};
    std::atomic<long> m_bytes{0};
};

// The server with one device connected, and a count over a long list of 2 s bars.
struct Rig {
    Rig()
        : settings(dir.filePath("settings.ini")),
          server(
              settings, console,
              [] {
                  return InterfaceInfoList{InterfaceInfo{QUuid::createUuid(), "lo", "127.0.0.1", "Loopback"}};
              },
              port, std::make_unique<NoAdvertisement>()),
          manager(state, model, server, settings, clock, [](const QString&) { return true; }) {
        server.startServer();
        device = std::make_unique<Device>(port);
        QDeadlineTimer deadline(30'000);
        while (server.connections().size() < 1 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (server.connections().size() < 1) {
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
    TCPServer server;
    std::unique_ptr<Device> device;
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
