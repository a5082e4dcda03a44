// qlab5-standin WORKSPACE.json: plays QLab 5 for Tavro. Hosts the workspace in a small window, shows
// the scripts' dialogs, and answers scripts on the session bus under QLab's name.
#include "base/Printer.h"
#include "platform/DBusNames.h"
#include "qlab5-standin/AnswerFileResponder.h"
#include "qlab5-standin/StandInProgram.h"

#include <QApplication>
#include <QDBusConnection>
#include <QFileInfo>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

// How long the program waits at exit for scripts that are still running (a delay, a command to the
// application) before it leaves without them.
constexpr int kExitGraceMs = 5'000;

void fail(const QString& text) {
    std::fprintf(stderr, "qlab5-standin: %s\n", qPrintable(text));
}

} // namespace

int main(int argc, char** argv) {
    // Standard output is only a log: a reader that goes away must not take QLab away from Tavro. Its
    // lines are dropped instead (printLine).
    std::signal(SIGPIPE, SIG_IGN);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qlab5-standin"));

    const QStringList args = QApplication::arguments();
    if (args.size() != 2 || args[1].startsWith(QLatin1Char('-'))) {
        std::fprintf(stderr, "usage: qlab5-standin WORKSPACE.json\n");
        return 2;
    }
    const QString path = args[1];

    QString error;
    // Tests that drive the program from outside answer its dialogs from a file; never set otherwise.
    std::unique_ptr<tavro::standin::DialogResponder> answers;
    if (const QString answerFile =
            qEnvironmentVariable(tavro::standin::AnswerFileResponder::kEnvironmentVariable);
        !answerFile.isEmpty()) {
        auto responder = std::make_unique<tavro::standin::AnswerFileResponder>();
        if (!responder->load(answerFile, &error)) {
            fail(error);
            return 1;
        }
        answers = std::move(responder);
    }

    tavro::standin::StandInProgram program(QDBusConnection::sessionBus(), std::move(answers));
    if (!program.start(path, &error)) {
        fail(error);
        return 1;
    }
    program.window()->setWindowTitle(QStringLiteral("QLab 5 stand-in: %1").arg(QFileInfo(path).fileName()));
    program.window()->show();
    tavro::printLine(
        QStringLiteral(
            "QLab 5 stand-in: workspace \"%1\" from %2, answering scripts on the session bus as %3")
            .arg(program.standIn().frontWorkspaceName(), path,
                 QString::fromLatin1(tavro::dbus::kQLabService)));

    const int status = QApplication::exec();
    if (!program.finish(kExitGraceMs)) {
        fail(QStringLiteral("scripts still running at exit; leaving without them"));
        (void)tavro::flushPrintedLines(tavro::kMostWaitForLinesAtExit);
        std::_Exit(status);
    }
    return status;
}
