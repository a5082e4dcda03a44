// tavro: the application. Makes its services, starts the remote-control server, serves the scripting
// commands that QLab's Script cues send and shows the main window, until that window is closed or
// SIGTERM or SIGINT ends it. Leaving never waits for QLab.
#include "app/AppServices.h"
#include "base/Printer.h"
#include "engine/BarCounterManager.h"
#include "platform/DBusNames.h"
#include "platform/DBusScriptingEndpoint.h"
#include "platform/MainThreadWait.h"
#include "qlab/QLabIntegration.h"
#include "remote/Descriptors.h"
#include "ui/ContentView.h"
#include "ui/CueListWindow.h"
#include "ui/WindowBehaviour.h"

#include <QApplication>
#include <QDBusConnection>
#include <QPointer>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};
volatile std::sig_atomic_t signalsReceived = 0;

// The first signal asks the event loop to end. While the main thread waits for QLab (a GO waiting for
// QLab's bar dialog, say, or for a QLab that hangs), the event loop cannot see it: the program then
// leaves at once. A second signal ends the program at once whatever it does.
void onTerminationSignal(int signal) {
    if (signalsReceived != 0)
        _exit(128 + signal);
    signalsReceived = 1;
    tavro::dbus::leaveOnceMainThreadWaits(
        "tavro: a script is still waiting for QLab; leaving without waiting for it\n");
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

bool watchTerminationSignals() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGTERM, &action, nullptr) != 0 || ::sigaction(SIGINT, &action, nullptr) != 0)
        return false;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier] {
        notifier->setEnabled(false);
        QCoreApplication::quit();
    });
    return true;
}

void fail(const QString& text) {
    std::fprintf(stderr, "tavro: %s\n", qPrintable(text));
}

// Ends the program now, without the teardown that would wait for QLab's answer or take from under the
// waiting thread what it uses (the bus, among others). The system frees the server's port and the
// bus the application's name.
[[noreturn]] void leaveWithoutWaiting(int status, const QString& reason) {
    fail(reason + QStringLiteral("; leaving without waiting for it"));
    (void)tavro::flushPrintedLines(tavro::kMostWaitForLinesAtExit);
    std::fflush(stderr);
    std::_Exit(status);
}

} // namespace

int main(int argc, char** argv) {
    // Standard output is only a log: an operator who closes the `tee` that keeps it must not lose the
    // show. Its lines are dropped instead (printLine); the sockets send without the signal already.
    std::signal(SIGPIPE, SIG_IGN);
    // Each device holds a descriptor: the usual soft limit is far below what the system allows (the
    // listener still keeps a reserve of them for the program's own use).
    tavro::raiseDescriptorLimit();
    QApplication app(argc, argv);
    // The settings live where QSettings keeps them for this organisation and application.
    QApplication::setOrganizationName(QStringLiteral("Tavro"));
    QApplication::setApplicationName(QStringLiteral("Tavro"));

    if (QApplication::arguments().size() != 1) {
        std::fprintf(stderr, "usage: tavro\n");
        return 2;
    }
    if (!watchTerminationSignals()) {
        fail(QStringLiteral("cannot watch for SIGTERM and SIGINT"));
        return 1;
    }

    const QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus Tavro runs all the same, as though QLab were not running; the services
    // have told the operator so.
    auto services = std::make_unique<tavro::AppServices>(bus);
    if (services->hasSessionBus()) {
        QString error;
        if (!services->serveScriptingCommands(&error)) {
            // Opened again while it runs: the operator is shown the Tavro that runs.
            tavro::activateRunningTavro(bus);
            fail(error);
            return 1;
        }
        tavro::printLine(
            QStringLiteral("Tavro is ready: serving run, chase and devamp on the session bus as %1")
                .arg(QString::fromLatin1(tavro::dbus::kTavroService)));
    }

    // Closing the main window ends the application, also while the cue list window is open.
    auto window = std::make_unique<tavro::ContentView>(tavro::MainViewServices{
        services->manager(), services->progressModel(), services->qlab(), services->server(),
        services->console(), services->settings(), services->goContext()});
    QObject::connect(window.get(), &tavro::ContentView::disappeared, [] {
        QCoreApplication::quit();
        tavro::printLine(QStringLiteral("view dissapeared"));
    });
    // The window goes before the services at the end: a late Activate finds it gone.
    services->setActivateHandler([view = QPointer<tavro::ContentView>(window.get())] {
        if (view)
            tavro::bringToFront(view);
    });
    window->show();

    const int status = QApplication::exec();
    // A running check still out waits for QLab with the count, the bridge and the bus in hand (a QLab
    // that hangs keeps it until the question's time has run out).
    if (services->manager().runningCheckOut())
        leaveWithoutWaiting(status, QStringLiteral("QLab has not answered whether the cue still runs"));
    delete tavro::cueListWindow();
    window.reset();
    services.reset();
    // A message still shown in QLab keeps its call on the bus open until the operator closes it; its
    // run holds nothing of the services, but the program's own teardown would close the bus under it.
    if (!tavro::QLabIntegration::waitForMessageDialogs(0))
        leaveWithoutWaiting(status, QStringLiteral("a message is still shown in QLab"));
    return status;
}
