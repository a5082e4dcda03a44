#include "qlab5-standin/StandInProgram.h"

#include "base/Clock.h"
#include "base/Printer.h"

namespace tavro::standin {

StandInProgram::StandInProgram(QDBusConnection bus, std::unique_ptr<DialogResponder> answers)
    : m_bus(bus), m_answers(std::move(answers)), m_tavroLink(bus),
      m_standIn(m_answers ? *m_answers : static_cast<DialogResponder&>(m_dialogs), m_tavroLink,
                SystemClock::shared()) {}

StandInProgram::~StandInProgram() {
    // Without finish(), still nothing may wait on a dialog that no one will see.
    if (m_service)
        m_service->stop();
    m_dialogs.shutdown();
    if (m_answers)
        m_answers->shutdown();
    m_service.reset();
    m_window.reset();
}

bool StandInProgram::start(const QString& workspacePath, QString* error) {
    QStringList warnings;
    // A failed load returns before any service exists, so the destructor has nothing to stop.
    if (!m_standIn.loadWorkspaceFile(workspacePath, error, &warnings))
        return false;
    auto service = std::make_unique<DBusScriptService>(m_standIn, m_bus);
    if (!service->start(error))
        return false;
    // The service is kept only once it has started, so a failed bus start leaves m_service empty.
    m_service = std::move(service);
    m_window = std::make_unique<StandInWindow>(m_standIn);
    m_dialogs.setWindow(m_window.get());
    for (const QString& warning : warnings) {
        printLine(QStringLiteral("QLab 5 stand-in: warning: ") + warning);
        m_window->showMessage(warning);
    }
    return true;
}

bool StandInProgram::finish(int graceMs) {
    if (m_service)
        m_service->stop();
    m_dialogs.shutdown();
    if (m_answers)
        m_answers->shutdown();
    // Without a service only the script cues are waited for. The cue wait runs only after the
    // service wait succeeds, and each wait gets the full graceMs.
    const bool scriptsEnded = !m_service || m_service->waitForScripts(graceMs);
    return scriptsEnded && m_standIn.waitForScriptCues(graceMs);
}

} // namespace tavro::standin
