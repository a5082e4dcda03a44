// Writes into QLab's front workspace the main cue, numbered "Tavro", whose GO sends run to Tavro.
#include "qlab/QLabIntegration.h"

namespace tavro {

void QLabIntegration::resetMainScriptCue() {
    makeScriptCue(QStringLiteral("reset-main-cue"), QStringLiteral("AppleScript error from Make Tavro Cue: "),
                  kWaitsForOperator); // QLab asks the operator to give the new cue a hotkey
}

} // namespace tavro
