// A server on 127.0.0.1 that may take only a few more devices once it is ready, for the tests of
// what the server does when devices outnumber the descriptors it may open: its limit leaves the
// spare descriptors free beyond those that the listener keeps for the program itself.
// Usage: remote_limited_server <port> <spare descriptors>. Standard input: "broadcast <text>" lines;
// its end quits.
#include "base/AppConsole.h"
#include "base/Printer.h"
#include "base/Settings.h"
#include "remote/Listener.h"
#include "tests/remote/support/Loopback.h"

#include <QCoreApplication>
#include <QDir>
#include <QSet>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

using namespace tavro;
using namespace tavro::testing;

namespace {

// A descriptor limit under which exactly spare descriptors can still be opened: the lowest free
// numbers are used first, and descriptors already open above the limit stay open.
rlim_t limitLeaving(int spare) {
    QSet<int> open;
    for (const QString& entry : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System))
        open.insert(entry.toInt());
    int number = 0;
    for (int free = 0;; ++number) {
        if (!open.contains(number) && ++free == spare)
            break;
    }
    return rlim_t(number + 1);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    QCoreApplication app(argc, argv);
    const auto port = quint16(std::atoi(argv[1]));
    const int spare = std::atoi(argv[2]);
    QTemporaryDir dir;
    Settings settings(dir.filePath(QStringLiteral("settings.ini")));
    AppConsole console;
    LoopbackServer server(settings, console, port);
    server.startServer();

    QObject::connect(&console, &AppConsole::logTextChanged, [&] {
        static bool limited = false;
        if (limited || !console.logText().contains(QStringLiteral("Bonjour service published")))
            return;
        limited = true;
        const rlim_t count = limitLeaving(spare + Listener::kReservedDescriptors);
        const rlimit limit{count, count};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
            std::exit(3);
        printLine(QStringLiteral("limited"));
    });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    std::string pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            app.quit();
            return;
        }
        pending.append(buffer, std::size_t(n));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            const QString line = QString::fromStdString(pending.substr(0, end));
            if (line.startsWith(QStringLiteral("broadcast ")))
                server.broadcast(line.mid(10));
        }
    });
    return app.exec();
}
