// Whether a cue is running in QLab; the bar count also asks from a worker thread.
#include "qlab/QLabIntegration.h"

#include "qlab/ScriptTemplate.h"

namespace tavro {

bool QLabIntegration::isCueRunning(const QString& cueID) {
    const auto outcome = runTemplate(QStringLiteral("cue-running"),
                                     ScriptValues().text(QStringLiteral("cueID"), cueID), m_answerWithin);
    if (outcome.status != ScriptOutcome::Status::Succeeded)
        return false;
    return outcome.result.stringValue() == QLatin1String("true");
}

} // namespace tavro
