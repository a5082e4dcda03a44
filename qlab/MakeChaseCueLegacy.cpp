// Writes into QLab's front workspace a chase cue that reads the time with python3, for systems whose date has
// no nanoseconds.
#include "qlab/QLabIntegration.h"

namespace tavro {

void QLabIntegration::makeChaseCueLegacy() {
    makeScriptCue(QStringLiteral("chase-cue-legacy"),
                  QStringLiteral("AppleScript error from Make Tavro Chase Cue: "), m_answerWithin);
}

} // namespace tavro
