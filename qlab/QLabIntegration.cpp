#include "qlab/QLabIntegration.h"

#include "base/AppConsole.h"
#include "base/Printer.h"
#include "qlab/ScriptTemplate.h"

#include <atomic>

namespace tavro {

namespace {
// Dialogs left open in QLab must not hold back the next message's dialog.
constexpr int kMaxOpenMessageDialogs = 64;

std::atomic<QLabIntegration*> sharedIntegration = nullptr;
} // namespace

WorkerThreads& QLabIntegration::detachedMessageDialogRuns() {
    // Never destroyed: a message may stay open in QLab after its bridge, and the application's own
    // objects, are gone; its run holds nothing but its own runner.
    static WorkerThreads* const runs = new WorkerThreads(kMaxOpenMessageDialogs);
    return *runs;
}

QLabIntegration::QLabIntegration(ScriptRunner& runner, RunningApplications& runningApplications,
                                 AppConsole& console, Broadcaster& broadcaster, Settings& settings,
                                 std::chrono::milliseconds answerWithin, QObject* parent)
    : QObject(parent), m_runner(runner), m_runningApplications(runningApplications), m_console(console),
      m_broadcaster(broadcaster), m_settings(settings), m_answerWithin(answerWithin),
      m_borrowedDialogRuns(kMaxOpenMessageDialogs) {}

QLabIntegration::~QLabIntegration() {
    m_borrowedDialogRuns.waitForDone();
}

QLabIntegration& QLabIntegration::shared() {
    QLabIntegration* integration = sharedIntegration.load();
    if (!integration)
        qFatal("QLabIntegration::shared() asked for before the application made it");
    return *integration;
}

void QLabIntegration::setShared(QLabIntegration* integration) {
    sharedIntegration.store(integration);
}

bool QLabIntegration::waitForMessageDialogs(int msecs) {
    // Runs on borrowed runners end with their bridge; only the detached ones can still be open here.
    return detachedMessageDialogRuns().waitForDone(msecs);
}

void QLabIntegration::setUniqueID(const QString& uniqueID) {
    // Every assignment is announced, the same cue again included: the cue list window redraws on it
    // and shows the list stored since.
    m_uniqueID = uniqueID;
    emit uniqueIDChanged(m_uniqueID);
}

ScriptOutcome QLabIntegration::runTemplate(const QString& name, const ScriptValues& values,
                                           AnswerWithin answerWithin) {
    const auto source = scriptFromTemplate(name, values);
    if (!source)
        return ScriptOutcome::cannotCompile(QStringLiteral("script template %1 cannot be filled").arg(name));
    return answerWithin ? m_runner.runWithin(*source, *answerWithin) : m_runner.run(*source);
}

bool QLabIntegration::workspaceOpenForNewCue() {
    const QLabState state = checkQLabStatus();
    if (state == QLabState::notRunning) {
        m_console.log(QStringLiteral("Qlab is not running"));
        return false;
    }
    if (state == QLabState::runningNoWorkspace) {
        m_console.log(QStringLiteral("No Qlab workspapce open"));
        return false;
    }
    return true;
}

void QLabIntegration::makeScriptCue(const QString& templateName, const QString& failurePrefix,
                                    AnswerWithin answerWithin) {
    if (!workspaceOpenForNewCue())
        return;
    const auto outcome = runTemplate(templateName, {}, answerWithin);
    if (outcome.status == ScriptOutcome::Status::RunFailed)
        printLine(failurePrefix + outcome.errorText);
}

} // namespace tavro
