// Is QLab running, with a workspace open, and does that workspace hold the cue numbered "Tavro"?
#include "qlab/QLabIntegration.h"

#include "qlab/RunningApplications.h"
#include "qlab/ScriptTemplate.h"

namespace tavro {

QLabState QLabIntegration::checkQLabStatus() {
    if (!m_runningApplications.isRunning(QString::fromLatin1(kQLabBundleIdentifier)))
        return QLabState::notRunning;
    const auto outcome = runTemplate(QStringLiteral("status"), {}, m_answerWithin);
    if (outcome.status != ScriptOutcome::Status::Succeeded)
        return QLabState::runningNoWorkspace;
    const auto reply = outcome.result.stringValue();
    if (reply == QLatin1String("workspace and cue found"))
        return QLabState::runningWithTavroCue;
    if (reply == QLatin1String("workspace no cue"))
        return QLabState::runningWithWorkspace;
    return QLabState::runningNoWorkspace;
}

} // namespace tavro
