// How often the part after a music cue's last slice marker plays.
#include "qlab/QLabIntegration.h"

#include "base/Printer.h"
#include "qlab/ScriptTemplate.h"

namespace tavro {

// Falls back to 1 play, after printing why, when the script cannot be made or its run fails.
// Otherwise it returns the result read as a 32-bit integer and widened to the return type.
std::int64_t QLabIntegration::getLastSlicePlayCount(const QString& groupCueID) {
    const auto outcome =
        runTemplate(QStringLiteral("last-slice-play-count"),
                    ScriptValues().text(QStringLiteral("cueID"), groupCueID), m_answerWithin);
    switch (outcome.status) {
    case ScriptOutcome::Status::CannotCompile:
        printLine(QStringLiteral("Error: could not compile AppleScript."));
        return 1;
    case ScriptOutcome::Status::RunFailed:
        printLine(QStringLiteral("AppleScript error from getSliceInfo: ") + outcome.errorText);
        return 1;
    case ScriptOutcome::Status::Succeeded:
        break;
    }
    return outcome.result.int32Value();
}

} // namespace tavro
