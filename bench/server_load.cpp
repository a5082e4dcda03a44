// Load run of the remote server: many loopback devices receive "BAR: " texts at the count's rate.
// Reports whether every device got every byte in order, the time from broadcast to receipt, and the
// server process's CPU share and memory. Usage: server_load [devices] [seconds] [messages per second]
#include "base/AppConsole.h"
#include "base/DeviceMessages.h"
#include "base/Printer.h"
#include "base/Settings.h"
#include "bench/RunSupport.h"
#include "tests/remote/support/Loopback.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace tavro;
using namespace tavro::bench;
using namespace tavro::testing;

namespace {

// Monotonic nanoseconds. The latencies subtract the device process's readings from this process's
// readings, so both processes must read this same steady clock.
std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The k-th text: four-four time, ten ticks a beat.
QString messageText(int k) {
    // The step of the text within its bar. For example, k = 57 gives beatTick 17, which makes bar
    // 2, beat 2 and fraction 0.425.
    const int beatTick = k % 40;
    return barMessage(1 + k / 40, 1 + beatTick / 10, beatTick / 40.0);
}

// Keeps writing until every byte is out and retries after EINTR. A failed or zero-length write
// returns false.
bool writeAll(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= std::size_t(n);
    }
    return true;
}

// Fills the buffer completely and retries after EINTR. End of file before size bytes returns
// false, so a device process that exits without writing its results shows up here as a failure.
bool readAll(int fd, void* data, std::size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= std::size_t(n);
    }
    return true;
}

// The devices, in a process of their own so that the server's figures are its own. Each device checks
// every byte against the expected stream and notes when each message was complete.
int runDevices(int devices, int messages, quint16 port, int resultFd, int timeoutSeconds) {
    // The expected bytes are every text's UTF-8 encoding, one after another. messageEnd[k] is the
    // offset just past text k: if the first two texts were 20 and 21 bytes long, the entries would
    // be 20 and 41.
    QByteArray stream;
    std::vector<qsizetype> messageEnd;
    for (int k = 0; k < messages; ++k) {
        stream += messageText(k).toUtf8();
        messageEnd.push_back(stream.size());
    }

    std::vector<int> fds(devices, -1);
    // The server starts in the other process after the fork, so early connects can fail. Each
    // attempt is retried every 20 ms for 30 s, and exit status 2 reports a server that was never
    // reached.
    const std::int64_t connectDeadline = nowNs() + 30'000'000'000;
    for (int d = 0; d < devices; ++d) {
        while ((fds[d] = connectLoopback(port)) < 0) {
            if (nowNs() > connectDeadline)
                return 2;
            ::usleep(20'000);
        }
        ::fcntl(fds[d], F_SETFL, O_NONBLOCK);
    }

    std::vector<qsizetype> position(devices, 0);
    std::vector<int> nextMessage(devices, 0);
    std::vector<std::uint8_t> mismatch(devices, 0);
    // Kept per device and then per message, at index d * messages + k. An entry left at 0 means
    // that message was never complete on that device.
    std::vector<std::int64_t> receivedAt(std::size_t(devices) * messages, 0);
    std::vector<pollfd> polls(devices);
    for (int d = 0; d < devices; ++d)
        polls[d] = pollfd{fds[d], POLLIN, 0};
    int finished = 0;
    // main passes the run's length plus 60 s, so a stalled device cannot keep this loop running
    // forever.
    const std::int64_t deadline = nowNs() + std::int64_t(timeoutSeconds) * 1'000'000'000;
    char buffer[65536];
    // The 1 s poll timeout makes sure the deadline is checked again even when no device has data.
    while (finished < devices && nowNs() < deadline) {
        if (::poll(polls.data(), polls.size(), 1000) <= 0)
            continue;
        for (int d = 0; d < devices; ++d) {
            if (!(polls[d].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = ::read(fds[d], buffer, sizeof buffer);
            // EAGAIN or EINTR just waits for the next poll. End of stream or any other error
            // counts that device as finished.
            if (n <= 0) {
                if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    polls[d].fd = -1; // closed early: its missing bytes show as incomplete
                    ++finished;
                }
                continue;
            }
            const std::int64_t at = nowNs();
            // A read that runs past the expected stream, or differs from it, marks the device for
            // good. The position still advances, so the byte count shows how much arrived.
            if (position[d] + n > stream.size() ||
                std::memcmp(stream.constData() + position[d], buffer, n) != 0)
                mismatch[d] = 1;
            position[d] += n;
            // One read can complete several texts. Each one whose end offset is now covered gets
            // this read's time.
            while (nextMessage[d] < messages && messageEnd[nextMessage[d]] <= position[d])
                receivedAt[std::size_t(d) * messages + nextMessage[d]++] = at;
            // Setting the fd to -1 makes poll skip this device from now on.
            if (position[d] >= stream.size()) {
                polls[d].fd = -1;
                ++finished;
            }
        }
    }

    // The results go out in this fixed layout: one int64 byte count per device, then one mismatch
    // byte per device, then every receipt time as int64. main reads back exactly these sizes in
    // this order.
    std::vector<std::int64_t> receivedBytes(position.begin(), position.end());
    const bool ok = writeAll(resultFd, receivedBytes.data(), receivedBytes.size() * sizeof(std::int64_t)) &&
                    writeAll(resultFd, mismatch.data(), mismatch.size()) &&
                    writeAll(resultFd, receivedAt.data(), receivedAt.size() * sizeof(std::int64_t));
    for (int fd : fds)
        ::close(fd);
    return ok ? 0 : 3;
}

} // namespace

int main(int argc, char** argv) {
    // Arguments are read with atoi and are not checked. For example, 60 s at 20 per second gives
    // 1200 messages.
    const int devices = argc > 1 ? std::atoi(argv[1]) : 100;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
    const int rate = argc > 3 ? std::atoi(argv[3]) : 20;
    const int messages = seconds * rate;
    const quint16 port = freePort();

    // The devices run in the process created here, before the application object and the server
    // exist in this process.
    const auto devicesProcess =
        forkChild([&](int resultFd) { return runDevices(devices, messages, port, resultFd, seconds + 60); });
    if (!devicesProcess)
        return 1;
    const pid_t child = devicesProcess->pid;
    const int resultFd = devicesProcess->resultFd;

    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    Settings settings(dir.filePath("settings.ini"));
    AppConsole console;
    PrintCapture quiet; // the per-device lines would drown the report
    LoopbackServer server(settings, console, port);
    server.startServer();

    {
        // Waits until every device is connected. If the device process exits first, waitpid
        // returns its pid, and the run aborts.
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, [&] {
            if (server.connections().size() >= devices)
                app.quit();
            else if (::waitpid(child, nullptr, WNOHANG) == child) {
                std::fprintf(stderr, "the devices could not connect\n");
                std::exit(1);
            }
        });
        check.start(50);
        app.exec();
    }

    // The texts are built ahead of time, so each tick only times the broadcast.
    std::vector<QString> texts;
    texts.reserve(messages);
    for (int k = 0; k < messages; ++k)
        texts.push_back(messageText(k));
    std::vector<std::int64_t> sentAt(messages, 0);

    // The baselines are taken after all devices have connected and before the first broadcast.
    const long rssBefore = statusKiB("VmRSS");
    const double cpuBefore = cpuSeconds();
    const std::int64_t wallBefore = nowNs();
    int sent = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    // This is integer milliseconds: rate 20 gives 50 ms, but rate 30 gives 33 ms, so that run
    // sends slightly faster than asked.
    tick.setInterval(1000 / rate);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        sentAt[sent] = nowNs();
        server.broadcast(texts[sent]);
        if (++sent == messages)
            tick.stop();
    });
    tick.start();

    // Run until the devices have everything: they then write their results.
    QSocketNotifier resultReady(resultFd, QSocketNotifier::Read);
    // Fires when the device process starts writing its results. It is disabled so that it does not
    // fire again while the loop winds down.
    QObject::connect(&resultReady, &QSocketNotifier::activated, [&] {
        resultReady.setEnabled(false);
        app.quit();
    });
    app.exec();
    const std::int64_t wallAfter = nowNs();
    const double cpuAfter = cpuSeconds();
    const long rssAfter = statusKiB("VmRSS");
    // VmHWM is the highest resident size the process has reached.
    const long rssPeak = statusKiB("VmHWM");

    std::vector<std::int64_t> receivedBytes(devices);
    std::vector<std::uint8_t> mismatch(devices);
    std::vector<std::int64_t> receivedAt(std::size_t(devices) * messages);
    const bool gotResults =
        readAll(resultFd, receivedBytes.data(), receivedBytes.size() * sizeof(std::int64_t)) &&
        readAll(resultFd, mismatch.data(), mismatch.size()) &&
        readAll(resultFd, receivedAt.data(), receivedAt.size() * sizeof(std::int64_t));
    int childStatus = 0;
    ::waitpid(child, &childStatus, 0);
    if (!gotResults) {
        std::fprintf(stderr, "the devices reported no results (exit status %d)\n", childStatus);
        return 1;
    }

    // This equals the device process's expected stream length, since it is built from the same
    // texts.
    qsizetype streamSize = 0;
    for (const QString& text : texts)
        streamSize += text.toUtf8().size();
    int complete = 0;
    int corrupted = 0;
    std::vector<double> latencyMs;
    latencyMs.reserve(receivedAt.size());
    for (int d = 0; d < devices; ++d) {
        // A device counts as complete only with the exact full length and no mismatch.
        complete += receivedBytes[d] == streamSize && !mismatch[d];
        corrupted += mismatch[d];
        for (int k = 0; k < messages; ++k) {
            const std::int64_t at = receivedAt[std::size_t(d) * messages + k];
            if (at != 0)
                latencyMs.push_back(double(at - sentAt[k]) / 1e6);
        }
    }
    std::sort(latencyMs.begin(), latencyMs.end());
    const double wall = double(wallAfter - wallBefore) / 1e9;

    std::printf("devices: %d, messages: %d at %d per second, %lld bytes per device\n", devices, messages,
                rate, static_cast<long long>(streamSize));
    std::printf("devices with every byte in order: %d of %d (corrupted streams: %d)\n", complete, devices,
                corrupted);
    std::printf("broadcast to receipt: median %.3f ms, p99 %.3f ms, max %.3f ms (%zu receipts)\n",
                percentile(latencyMs, 0.5), percentile(latencyMs, 0.99),
                latencyMs.empty() ? 0.0 : latencyMs.back(), latencyMs.size());
    // For example, 1.2 s of CPU in 60 s of wall time prints 2.00% of one core.
    std::printf("server process CPU: %.2f s in %.1f s = %.2f%% of one core\n", cpuAfter - cpuBefore, wall,
                100.0 * (cpuAfter - cpuBefore) / wall);
    std::printf("server process memory: RSS %ld KiB before, %ld KiB after, peak %ld KiB\n", rssBefore,
                rssAfter, rssPeak);
    // The exit status is 0 only when every device got the whole stream intact.
    return complete == devices ? 0 : 1;
}
