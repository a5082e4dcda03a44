// Whether more than a second of a cue's action has played; QLab shows the elapsed seconds first.
#include "qlab/QLabIntegration.h"

#include "base/Printer.h"
#include "qlab/ScriptTemplate.h"

namespace tavro {

bool QLabIntegration::isLoadedToTime(const QString& cueID) {
    // QLab shows the elapsed seconds until the operator closes the dialog.
    const auto outcome = runTemplate(QStringLiteral("loaded-to-time"),
                                     ScriptValues().text(QStringLiteral("cueID"), cueID), kWaitsForOperator);
    if (outcome.status != ScriptOutcome::Status::Succeeded)
        return false;
    const auto reply = outcome.result.stringValue();
    if (!reply)
        return false;
    printLine(QStringLiteral("return of applescript is loaded to time?:  ") + *reply);
    return *reply == QLatin1String("true");
}

} // namespace tavro
