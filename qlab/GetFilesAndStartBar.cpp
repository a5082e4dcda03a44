// Which music cue a GO plays and from which bar: one reply line from QLab.
#include "qlab/QLabIntegration.h"

#include "base/Printer.h"
#include "qlab/ScriptTemplate.h"

namespace tavro {

// Each failure maps to a fixed text that the caller can tell apart from a reply line. "Script
// failed" is returned when the script cannot be made, or when QLab replied with an error line.
// "Error" is returned after a failed run, whose text is also printed.
QString QLabIntegration::getFilesAndStartBar(std::int64_t lastBar, const QString& requestSource,
                                             std::int64_t remoteBar, const QString& cueID) {
    const auto outcome = runTemplate(QStringLiteral("files-and-start-bar"),
                                     ScriptValues()
                                         .text(QStringLiteral("requestSource"), requestSource)
                                         .integer(QStringLiteral("lastBar"), lastBar)
                                         .integer(QStringLiteral("remoteBar"), remoteBar)
                                         .text(QStringLiteral("cueID"), cueID),
                                     kWaitsForOperator); // the bar-number dialog
    switch (outcome.status) {
    case ScriptOutcome::Status::CannotCompile:
        return QStringLiteral("Script failed");
    case ScriptOutcome::Status::RunFailed:
        printLine(QStringLiteral("AppleScript error from Get Files and Start Bar: ") + outcome.errorText);
        return QStringLiteral("Error");
    case ScriptOutcome::Status::Succeeded:
        break;
    }
    const auto reply = outcome.result.stringValue();
    // A result that is not text gives "No Result".
    if (!reply)
        return QStringLiteral("No Result");
    // A reply that begins with "ERROR: " is shown in full on the console, on the devices and in a
    // QLab dialog, and is then reported as "Script failed".
    if (reply->startsWith(QLatin1String("ERROR: "))) {
        displayQLabMessage(*reply);
        return QStringLiteral("Script failed");
    }
    return *reply;
}

} // namespace tavro
