// tavro: the application. Makes its services, starts the remote-control server, serves the scripting
// commands that QLab's Script cues send and shows the main window, until that window is closed or
// SIGTERM or SIGINT ends it.
#include "app/AppServices.h"
#include "base/Printer.h"
#include "platform/DBusNames.h"
#include "platform/DBusScriptingEndpoint.h"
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

// The first signal asks the event loop to end, which it does once the work in hand (a GO waiting for
// QLab's bar dialog, say) has returned; a second one ends the program at once.
void onTerminationSignal(int signal) {
    if (signalsReceived != 0)
        _exit(128 + signal);
    signalsReceived = 1;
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
    delete tavro::cueListWindow();
    window.reset();
    services.reset();
    // A message still shown in QLab keeps its call on the bus open until the operator closes it. The
    // program does not wait for that, and leaves before its own teardown could close the bus under it.
    if (!tavro::QLabIntegration::waitForMessageDialogs(0)) {
        fail(QStringLiteral("a message is still shown in QLab; leaving without waiting for it"));
        std::fflush(stdout);
        std::_Exit(status);
    }
    return status;
}
