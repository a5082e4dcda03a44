// The workspace's valid music cues: stored for the cue list window and panic, sent to devices on request.
#include "qlab/QLabIntegration.h"

#include "base/Broadcaster.h"
#include "base/DeviceMessages.h"
#include "base/Printer.h"
#include "qlab/ScriptTemplate.h"

namespace tavro {

namespace {
// Gives the text of the field at a 1-based position, or an empty string when the field is missing
// or is not text.
QString fieldText(const ScriptDescriptor& item, std::int64_t position) {
    const auto field = item.descriptorAtIndex(position);
    return field ? field->stringValue().value_or(QString()) : QString();
}
} // namespace

// Asks only when QLab has the Tavro cue. Any failure or empty reply returns before the stored list
// is touched, so the previous listing stays.
void QLabIntegration::getValidGroupCues(const QString& source) {
    if (checkQLabStatus() != QLabState::runningWithTavroCue)
        return;
    const auto outcome = runTemplate(QStringLiteral("valid-group-cues"), {}, m_answerWithin);
    if (outcome.status == ScriptOutcome::Status::RunFailed)
        printLine(QStringLiteral("AppleScript error from get list of valid group cues: ") +
                  outcome.errorText);
    if (outcome.status != ScriptOutcome::Status::Succeeded)
        return;

    const ScriptDescriptor& reply = outcome.result;
    const std::int64_t count = reply.numberOfItems();
    if (count < 1)
        return;
    CueInfoList cues;
    // A reply that has items but is not a list gives an empty list, which is still stored and, for
    // "Network", broadcast.
    if (reply.isList()) {
        for (std::int64_t i = 1; i <= count; ++i) {
            const auto item = reply.descriptorAtIndex(i);
            if (!item)
                continue;
            // The first and second fields fill the CueInfo in that order; a missing field becomes
            // empty text.
            cues.append({fieldText(*item, 1), fieldText(*item, 2)});
        }
    }
    // Only requests from "Network" are broadcast, but every listing that reaches here is stored.
    if (source == QLatin1String("Network"))
        m_broadcaster.broadcast(groupCuesMessage(cues));
    m_validGroupCues = std::move(cues);
}

} // namespace tavro
