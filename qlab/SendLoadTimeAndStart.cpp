// Loads a music cue at a time and, unless the operator keeps it on standby, starts it after the pre-wait.
#include "qlab/QLabIntegration.h"

#include "base/Printer.h"
#include "base/Settings.h"
#include "qlab/ScriptTemplate.h"

namespace tavro {

void QLabIntegration::sendLoadTimeAndStart(const QString& cueID, double barTime) {
    // Read at every call: the operator may change them between GOs.
    const bool standby = m_settings.boolValue(QString::fromLatin1(SettingsKey::kStandby));
    const double preWait = m_settings.doubleValue(QString::fromLatin1(SettingsKey::kPreWait));
    const auto outcome =
        runTemplate(QStringLiteral("load-time-and-start"), ScriptValues()
                                                               .number(QStringLiteral("barTime"), barTime)
                                                               .boolean(QStringLiteral("standby"), standby)
                                                               .number(QStringLiteral("preWait"), preWait)
                                                               .text(QStringLiteral("cueID"), cueID));
    if (outcome.status == ScriptOutcome::Status::RunFailed)
        printLine(QStringLiteral("AppleScript error from Send Load Time and Start Qlab: ") +
                  outcome.errorText);
}

} // namespace tavro
