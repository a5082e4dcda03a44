// Loads a music cue at a time and, unless the operator keeps it on standby, starts it after the pre-wait.
#include "qlab/QLabIntegration.h"

#include "base/Printer.h"
#include "base/Settings.h"
#include "qlab/ScriptTemplate.h"

#include <algorithm>
#include <cmath>

namespace tavro {

namespace {
// QLab answers once the pre-wait has passed and the cue has started: the question's own bound comes on
// top. A pre-wait too long to count in milliseconds waits as long as the bus can.
std::chrono::milliseconds afterPreWait(std::chrono::milliseconds answerWithin, double preWaitSeconds) {
    constexpr double kLongest = 1e15;
    const double preWaitMs = preWaitSeconds > 0 ? std::min(preWaitSeconds * 1000.0, kLongest) : 0.0;
    return answerWithin + std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(preWaitMs)));
}
} // namespace

void QLabIntegration::sendLoadTimeAndStart(const QString& cueID, double barTime) {
    // Read at every call: the operator may change them between GOs.
    const bool standby = m_settings.boolValue(QString::fromLatin1(SettingsKey::kStandby));
    const double preWait = m_settings.doubleValue(QString::fromLatin1(SettingsKey::kPreWait));
    const auto outcome = runTemplate(QStringLiteral("load-time-and-start"),
                                     ScriptValues()
                                         .number(QStringLiteral("barTime"), barTime)
                                         .boolean(QStringLiteral("standby"), standby)
                                         .number(QStringLiteral("preWait"), preWait)
                                         .text(QStringLiteral("cueID"), cueID),
                                     afterPreWait(m_answerWithin, preWait));
    if (outcome.status == ScriptOutcome::Status::RunFailed)
        printLine(QStringLiteral("AppleScript error from Send Load Time and Start Qlab: ") +
                  outcome.errorText);
}

} // namespace tavro
