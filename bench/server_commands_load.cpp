// Load run of the remote commands: devices connect, send commands and disconnect at random while a
// count broadcasts numbered "BAR: " texts 20 times a second, and one more device never reads.
// Reports whether each well-behaved device got every count text in order, every echo of its
// selections and every handshake answer; whether connections or descriptors leaked; and the server
// process's memory over the run: its heap in use and, apart, the in-app console, which keeps every
// line it is given. Usage: server_commands_load [devices] [seconds]
#include "base/AppConsole.h"
#include "base/DeviceMessages.h"
#include "base/Printer.h"
#include "base/Settings.h"
#include "bench/RunSupport.h"
#include "remote/IncomingCommands.h"
#include "tests/remote/support/Loopback.h"

#include <QCoreApplication>
#include <QDir>
#include <QMap>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <random>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace tavro;
using namespace tavro::bench;
using namespace tavro::testing;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A non-blocking connection to the server; -1 when refused.
int connectTo(quint16 port, int receiveBuffer = 0) {
    // Only a descriptor that connected is switched to non-blocking; receiveBuffer is passed
    // through unchanged, 0 by default.
    const int fd = connectLoopback(port, receiveBuffer);
    if (fd >= 0)
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
    return fd;
}

// What the devices found, summed over every connection they made.
struct DeviceResults {
    // The whole struct goes from the device process to the server process as raw bytes over one
    // write, so it holds plain integers only.
    std::int64_t connections = 0;
    std::int64_t failedConnects = 0;
    std::int64_t commandsSent = 0;
    std::int64_t countTexts = 0;
    std::int64_t countGaps = 0;      // count texts missing between two received ones
    std::int64_t countDisorder = 0;  // a count text not after the one before
    std::int64_t unreadable = 0;     // bytes that began no known message
    std::int64_t echoesMissing = 0;  // own selections never echoed back
    std::int64_t answersMissing = 0; // handshakes never answered
    std::int64_t answersUnasked = 0; // answers without a handshake
    std::int64_t groupCues = 0;
    std::int64_t silentDeviceReset = 0; // 1 when the device that never reads was cut off
};

// Messages carry no terminator here: a message runs from one of these starts to the next, so its
// end is known only once the following message has begun to arrive.
const char* const kPrefixes[] = {"BAR: ", "REMOTE_SELECTED: ", "GROUP_CUES: ", kHandshakeAnswer};

// One device's connection; fd -1 marks a device waiting for reconnectAt, and closing resets the
// whole slot back to that state.
struct Slot {
    int fd = -1;
    std::string buffer;
    // -1 until the first count text on this connection, so the first one can never count as a gap.
    std::int64_t lastBar = -1;
    // Ids this connection selected and has not yet seen echoed; awaitedAnswers counts handshakes
    // sent and not yet answered.
    std::set<std::string> awaitedEchoes;
    int awaitedAnswers = 0;
    // These three times are seconds since the device process started.
    double closeAt = 0;
    double nextSendAt = 0;
    double reconnectAt = 0;
    // Numbers this connection's selections; it restarts at 0 with each new connection of the slot.
    int serial = 0;
};

// The earliest known message start at or after from; npos when there is none.
std::size_t nextMessageStart(const std::string& buffer, std::size_t from) {
    // npos is the largest size_t, so the minimum ignores prefixes that are not found and stays
    // npos when none is.
    std::size_t best = std::string::npos;
    for (const char* prefix : kPrefixes)
        best = std::min(best, buffer.find(prefix, from));
    return best;
}

// Handles every message that the next one's start shows to be complete.
void parseComplete(Slot& slot, DeviceResults& results) {
    while (true) {
        // Bytes before the first known start are counted as unreadable and dropped.
        const std::size_t start = nextMessageStart(slot.buffer, 0);
        if (start == std::string::npos)
            return;
        if (start > 0) {
            results.unreadable += std::int64_t(start);
            slot.buffer.erase(0, start);
        }
        // Searching from 1 skips the message's own prefix; with no later start the message stays
        // in the buffer until another one follows it.
        const std::size_t end = nextMessageStart(slot.buffer, 1);
        if (end == std::string::npos)
            return;
        const std::string message = slot.buffer.substr(0, end);
        slot.buffer.erase(0, end);
        if (message.rfind("BAR: ", 0) == 0) {
            // Skips the five characters of "BAR: ". With lastBar 7, a text for 10 adds two gaps,
            // while one for 7 or 5 adds one disorder.
            const std::int64_t bar = std::strtoll(message.c_str() + 5, nullptr, 10);
            ++results.countTexts;
            if (slot.lastBar >= 0 && bar != slot.lastBar + 1) {
                if (bar > slot.lastBar)
                    results.countGaps += bar - slot.lastBar - 1;
                else
                    ++results.countDisorder;
            }
            slot.lastBar = bar;
        } else if (message.rfind("REMOTE_SELECTED: ", 0) == 0) {
            // 17 is the length of "REMOTE_SELECTED: "; an id that is not awaited, such as another
            // device's selection, erases nothing.
            slot.awaitedEchoes.erase(message.substr(17));
        } else if (message.rfind("GROUP_CUES: ", 0) == 0) {
            ++results.groupCues;
        } else if (slot.awaitedAnswers > 0) {
            --slot.awaitedAnswers;
        } else {
            ++results.answersUnasked;
        }
    }
}

int runDevices(int devices, int seconds, quint16 port, int resultFd) {
    // A fixed seed makes the sequence of random draws repeat from run to run.
    std::mt19937 random(20261214);
    // Each call builds a fresh distribution but draws from the one shared engine.
    auto uniform = [&](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    DeviceResults results;
    const auto start = Clock::now();
    std::vector<Slot> pool(devices);
    for (Slot& slot : pool)
        slot.reconnectAt = uniform(0.0, 2.0);

    // Connected once, read never.
    int silent = -1;
    // Up to 500 tries, 20 ms apart, lets the listener take about ten seconds to appear; the small
    // receive buffer fills soon once the device stops reading.
    for (int attempt = 0; silent < 0 && attempt < 500; ++attempt) {
        silent = connectTo(port, 4096);
        if (silent < 0)
            ::usleep(20'000);
    }

    const std::vector<std::string> junk = {"HELLO", "BAR_REQUEST:12", "REQUEST CUES\n", "\xff\xfe", "STOP"};
    // A slot's unreturned echoes and answers are added to the losses before it is reset, and it
    // reconnects up to two seconds later.
    auto closeSlot = [&](Slot& slot, double now) {
        results.echoesMissing += std::int64_t(slot.awaitedEchoes.size());
        results.answersMissing += slot.awaitedAnswers;
        ::close(slot.fd);
        slot = Slot{};
        slot.reconnectAt = now + uniform(0.0, 2.0);
    };

    char chunk[65536];
    while (true) {
        const double now = secondsSince(start);
        // Once ending, no connection is opened and no command is sent, but open connections are
        // still read until they close.
        const bool ending = now >= seconds;
        std::vector<pollfd> polls;
        std::vector<Slot*> polled;
        bool anyOpen = false;
        for (Slot& slot : pool) {
            if (slot.fd < 0) {
                if (ending || now < slot.reconnectAt)
                    continue;
                slot.fd = connectTo(port);
                if (slot.fd < 0) {
                    ++results.failedConnects;
                    // A refused device tries again half a second later.
                    slot.reconnectAt = now + 0.5;
                    continue;
                }
                ++results.connections;
                // A connection lives 2 to 30 s and sends its first command 0.2 to 1.5 s after
                // connecting.
                slot.closeAt = now + uniform(2.0, 30.0);
                slot.nextSendAt = now + uniform(0.2, 1.5);
            }
            anyOpen = true;
            const bool waiting = !slot.awaitedEchoes.empty() || slot.awaitedAnswers > 0;
            // A due connection closes at once if nothing is awaited; otherwise it waits up to 5 s
            // past closeAt or 5 s past the end. With closeAt 20 and one echo pending, it closes at
            // 25 at the latest.
            if ((ending || now >= slot.closeAt) &&
                (!waiting || now >= slot.closeAt + 5.0 || now >= seconds + 5.0)) {
                closeSlot(slot, now);
                continue;
            }
            if (!ending && now < slot.closeAt && now >= slot.nextSendAt) {
                std::string command;
                // Seven equally likely kinds: selections take two of them (2 in 7), and the
                // seventh sends a random junk entry.
                switch (std::uniform_int_distribution<int>(0, 6)(random)) {
                case 0:
                    command =
                        "BAR_REQUEST: " + std::to_string(std::uniform_int_distribution<int>(-5, 200)(random));
                    break;
                case 1:
                case 2: {
                    const std::string id =
                        "D" + std::to_string(&slot - pool.data()) + "-" + std::to_string(slot.serial++);
                    slot.awaitedEchoes.insert(id);
                    command = "REMOTE_SELECTED: " + id;
                    break;
                }
                case 3:
                    command = "REQUEST CUES";
                    break;
                case 4:
                    ++slot.awaitedAnswers;
                    command = kHandshakeRequest;
                    break;
                case 5:
                    command = "STOP now";
                    break;
                default:
                    command = junk[std::uniform_int_distribution<std::size_t>(0, junk.size() - 1)(random)];
                }
                // Only a write that took the whole command counts as sent.
                if (::write(slot.fd, command.data(), command.size()) == ssize_t(command.size()))
                    ++results.commandsSent;
                slot.nextSendAt = now + uniform(0.2, 1.5); // one command per message
            }
            polls.push_back(pollfd{slot.fd, POLLIN, 0});
            polled.push_back(&slot);
        }
        // The loop ends only after the end time has passed and every slot is closed.
        if (ending && !anyOpen)
            break;
        ::poll(polls.data(), polls.size(), 10);
        for (std::size_t i = 0; i < polls.size(); ++i) {
            // Hangup and error also lead to a read, which then returns 0 or fails and closes the
            // slot.
            if (!(polls[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            Slot& slot = *polled[i];
            const ssize_t n = ::read(slot.fd, chunk, sizeof chunk);
            if (n > 0) {
                slot.buffer.append(chunk, std::size_t(n));
                parseComplete(slot, results);
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                closeSlot(slot, secondsSince(start)); // the server closed it: its losses count
            }
        }
    }

    if (silent >= 0) {
        // A reset shows once the unread bytes are read past.
        ::fcntl(silent, F_SETFL, O_NONBLOCK);
        ssize_t n;
        while ((n = ::read(silent, chunk, sizeof chunk)) > 0) {
        }
        results.silentDeviceReset = (n < 0 && errno == ECONNRESET) ? 1 : 0;
        ::close(silent);
    }
    // Exit status 3 tells the parent that the results did not fit in one write.
    const bool ok = ::write(resultFd, &results, sizeof results) == ssize_t(sizeof results);
    return ok ? 0 : 3;
}

int openDescriptors() {
    // Lists /proc/self/fd, so this count works only on Linux.
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

// Stands in for the application: counts the commands; the cue list goes to every device.
class CountingTarget : public RemoteCommandTarget {
public:
    // Each command method only adds one to calls; requestCues also broadcasts a cue list of two
    // groups to every device.
    explicit CountingTarget(Broadcaster& devices) : m_devices(devices) {}
    void panic() override { ++calls; }
    void goToRemoteBar(std::int64_t) override { ++calls; }
    void requestCues() override {
        ++calls;
        m_devices.broadcast(groupCuesMessage({{"G1", "Opening"}, {"G2", "Act 2 / Waltz"}}));
    }
    void restartCountSilently() override { ++calls; }
    void selectCue(const QString&) override { ++calls; }
    std::int64_t calls = 0;

private:
    Broadcaster& m_devices;
};

} // namespace

int main(int argc, char** argv) {
    // The defaults are 100 devices for 600 s; atoi gives 0 for text that is not a number.
    const int devices = argc > 1 ? std::atoi(argv[1]) : 100;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 600;
    const quint16 port = freePort();

    // The device process is forked before the QCoreApplication exists; it reports its totals
    // through resultFd.
    const auto devicesProcess =
        forkChild([&](int resultFd) { return runDevices(devices, seconds, port, resultFd); });
    if (!devicesProcess)
        return 1;
    const pid_t child = devicesProcess->pid;
    const int resultFd = devicesProcess->resultFd;

    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    Settings settings(dir.filePath("settings.ini"));
    AppConsole console;
    // Captures the server's printed lines for tally; it is destroyed only after the last tally.
    auto quiet = std::make_unique<PrintCapture>();
    LoopbackServer server(settings, console, port);
    CountingTarget target(server);
    IncomingCommands commands(server, target);
    commands.installOn(server);
    server.startServer();

    // The descriptors of the running server with no device: taken when the listener is ready, before
    // which every device is refused.
    int descriptorsBefore = -1;
    // Connections already open when the ready line appears are subtracted so that only the idle
    // server is counted.
    QObject::connect(&console, &AppConsole::logTextChanged, [&](const QString& text) {
        if (descriptorsBefore < 0 && text.contains(QStringLiteral("✅ Server is ready")))
            descriptorsBefore = openDescriptors() - int(server.connections().size());
    });
    std::int64_t bar = 0;
    QTimer count;
    count.setTimerType(Qt::PreciseTimer);
    // 50 ms gives the 20 count texts a second; bar numbers start at 1.
    count.setInterval(50);
    QObject::connect(&count, &QTimer::timeout, [&] { server.broadcast(barMessage(++bar, 1, 0.0)); });
    count.start();

    std::int64_t givenUp = 0, sendFailed = 0, otherFailures = 0, closed = 0, accepted = 0;
    QMap<QString, int> failureTexts;
    // The not-reading failure is tested before the general "Connection failed: " so it counts only
    // once, and every failure line is also tallied in full for the list printed at the end.
    auto tally = [&] {
        for (const QString& line : quiet->lines()) {
            if (line.startsWith("Connection failed: The device stopped reading"))
                ++givenUp;
            else if (line.startsWith("Connection failed: "))
                ++otherFailures;
            else if (line.startsWith("Send failed: "))
                ++sendFailed;
            if (line.startsWith("Connection failed: ") || line.startsWith("Send failed: "))
                ++failureTexts[line];
            else if (line.startsWith("Connection closed or error occurred"))
                ++closed;
            else if (line.startsWith("📥 New client connection"))
                ++accepted;
        }
        quiet->clear();
    };
    const auto start = Clock::now();
    const double cpuStart = cpuSeconds();
    std::printf("%8s %10s %14s %12s %12s %12s\n", "seconds", "RSS KiB", "heap used KiB", "console KiB",
                "connections", "descriptors");
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, [&] {
        tally();
        // uordblks is heap in use; the console's capacity is doubled because QString stores 2-byte
        // UTF-16 units.
        std::printf("%8.0f %10ld %14lld %12lld %12lld %12d\n", secondsSince(start), statusKiB("VmRSS"),
                    static_cast<long long>(::mallinfo2().uordblks / 1024),
                    static_cast<long long>(console.logText().capacity() * 2 / 1024),
                    static_cast<long long>(server.connections().size()), openDescriptors());
        std::fflush(stdout);
    });
    // Samples every 30 s for runs of two minutes or more, otherwise every 5 s.
    sample.start(seconds >= 120 ? 30000 : 5000);

    DeviceResults results;
    bool gotResults = false;
    // Fires when the device process writes its totals; it is disabled at once so the results are
    // read only once.
    QSocketNotifier resultReady(resultFd, QSocketNotifier::Read);
    QObject::connect(&resultReady, &QSocketNotifier::activated, [&] {
        resultReady.setEnabled(false);
        gotResults = ::read(resultFd, &results, sizeof results) == ssize_t(sizeof results);
        count.stop();
        // Every device has gone: the server must forget each of them.
        auto* settle = new QTimer(&app);
        const auto settleStart = Clock::now();
        QObject::connect(settle, &QTimer::timeout, [&, settle, settleStart] {
            if (server.connections().isEmpty() || secondsSince(settleStart) > 30) {
                settle->stop();
                app.quit();
            }
        });
        settle->start(100);
    });
    app.exec();
    const double wall = secondsSince(start);
    const double cpu = cpuSeconds() - cpuStart;
    // Runs pending deferred deletions so freed connections are gone before children and
    // descriptors are counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    tally();
    const qsizetype connectionsLeft = server.connections().size();
    const qsizetype childrenLeft = server.children().size(); // the listener; every connection is freed
    const int descriptorsAfter = openDescriptors();
    int childStatus = 0;
    ::waitpid(child, &childStatus, 0);
    quiet.reset();
    if (!gotResults) {
        std::fprintf(stderr, "the devices reported no results (exit status %d)\n", childStatus);
        return 1;
    }

    std::printf("run: %d devices for %d s, %lld count texts broadcast, server CPU %.2f s in %.1f s (%.2f%% "
                "of a core)\n",
                devices, seconds, static_cast<long long>(bar), cpu, wall, 100.0 * cpu / wall);
    std::printf("devices: %lld connections (%lld refused), %lld commands sent, %lld handled by the target\n",
                static_cast<long long>(results.connections), static_cast<long long>(results.failedConnects),
                static_cast<long long>(results.commandsSent), static_cast<long long>(target.calls));
    std::printf(
        "received: %lld count texts, %lld gaps, %lld out of order, %lld unreadable bytes, %lld cue lists\n",
        static_cast<long long>(results.countTexts), static_cast<long long>(results.countGaps),
        static_cast<long long>(results.countDisorder), static_cast<long long>(results.unreadable),
        static_cast<long long>(results.groupCues));
    std::printf("replies: %lld echoes missing, %lld handshake answers missing, %lld unasked\n",
                static_cast<long long>(results.echoesMissing), static_cast<long long>(results.answersMissing),
                static_cast<long long>(results.answersUnasked));
    std::printf(
        "server lines: %lld accepted, %lld closed, %lld given up for not reading, %lld other failures, "
        "%lld send failures; device that never reads cut off: %s\n",
        static_cast<long long>(accepted), static_cast<long long>(closed), static_cast<long long>(givenUp),
        static_cast<long long>(otherFailures), static_cast<long long>(sendFailed),
        results.silentDeviceReset ? "yes" : "no");
    std::printf("leaks: %lld connections left, %lld server children (1 = the listener), descriptors %d "
                "before, %d after\n",
                static_cast<long long>(connectionsLeft), static_cast<long long>(childrenLeft),
                descriptorsBefore, descriptorsAfter);
    std::printf("memory: peak RSS %ld KiB\n", statusKiB("VmHWM"));
    for (auto it = failureTexts.cbegin(); it != failureTexts.cend(); ++it)
        std::printf("%6d x %s\n", it.value(), qPrintable(it.key()));
    // The exit status covers losses, unreadable bytes, unasked answers and leftover connections;
    // descriptors and the silent device's reset are printed but do not change it.
    const bool clean = results.countGaps == 0 && results.countDisorder == 0 && results.unreadable == 0 &&
                       results.echoesMissing == 0 && results.answersMissing == 0 &&
                       results.answersUnasked == 0 && connectionsLeft == 0;
    return clean ? 0 : 1;
}
