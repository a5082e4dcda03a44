// Writes into QLab's front workspace a chase cue that reads the time with the date command.
#include "qlab/QLabIntegration.h"

namespace tavro {

void QLabIntegration::makeChaseCue() {
    makeScriptCue(QStringLiteral("chase-cue"),
                  QStringLiteral("AppleScript error from Make Tavro Chase Cue: "), m_answerWithin);
}

} // namespace tavro
