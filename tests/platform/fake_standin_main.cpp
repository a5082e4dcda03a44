// A stand-in process for tests: echoes each script as its text result, except "hold", which it
// announces on standard output and never answers, as a dialog nobody closes.
#include "qlab5-standin/DBusScriptService.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace {

class EchoRunner final : public tavro::ScriptRunner {
public:
    tavro::ScriptOutcome run(const QString& source) override {
        if (source == QLatin1String("hold")) {
            std::fputs("held\n", stdout);
            std::fflush(stdout);
            std::unique_lock lock(m_mutex);
            m_never.wait(lock, [] { return false; });
        }
        return tavro::ScriptOutcome::succeeded(tavro::ScriptDescriptor::text(source));
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_never;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    EchoRunner runner;
    tavro::DBusScriptService service(runner, QDBusConnection::sessionBus());
    QString error;
    if (!service.start(&error)) {
        std::fprintf(stderr, "fake stand-in: %s\n", qPrintable(error));
        return 1;
    }
    return app.exec();
}
