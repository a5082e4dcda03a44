// Panics every stored music cue in QLab in one script, in list order.
#include "qlab/QLabIntegration.h"

#include "qlab/ScriptTemplate.h"

namespace tavro {

void QLabIntegration::panicValidGroupCues() {
    QList<ScriptValues> cues;
    for (const CueInfo& cue : m_validGroupCues)
        cues.append(ScriptValues().text(QStringLiteral("cueID"), cue.id));
    // Nothing is reported: a cue that no longer exists ends the script, and the rest stay as they are.
    runTemplate(QStringLiteral("panic"),
                ScriptValues().repeated(QStringLiteral("panicLines"), QStringLiteral("panic-cue"), cues),
                m_answerWithin);
}

} // namespace tavro
