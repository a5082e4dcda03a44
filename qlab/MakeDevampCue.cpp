// Writes into QLab's front workspace a devamp cue.
#include "qlab/QLabIntegration.h"

namespace tavro {

void QLabIntegration::makeDevampCue() {
    makeScriptCue(QStringLiteral("devamp-cue"), QStringLiteral("AppleScript error from Make Tavro Cue: "),
                  m_answerWithin);
}

} // namespace tavro
