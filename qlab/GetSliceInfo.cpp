// The slice markers of a music cue's first Audio cue, in QLab's order.
#include "qlab/QLabIntegration.h"

#include "base/Printer.h"
#include "qlab/ScriptTemplate.h"

namespace tavro {

// Returns an empty list, after printing the reason, on any failure or on a reply that is not a
// list. Otherwise it gives one marker per readable item, in order.
std::vector<SliceMarker> QLabIntegration::getSliceInfo(const QString& groupCueID) {
    // The cue ID is printed before the request, as a trace.
    printLine(groupCueID);
    const auto outcome =
        runTemplate(QStringLiteral("slice-markers"), ScriptValues().text(QStringLiteral("cueID"), groupCueID),
                    m_answerWithin);
    switch (outcome.status) {
    case ScriptOutcome::Status::CannotCompile:
        printLine(QStringLiteral("Error: could not compile AppleScript."));
        return {};
    case ScriptOutcome::Status::RunFailed:
        printLine(QStringLiteral("AppleScript error from getSliceInfo: ") + outcome.errorText);
        return {};
    case ScriptOutcome::Status::Succeeded:
        break;
    }
    const auto list = outcome.result.coerceToList();
    if (!list) {
        printLine(QStringLiteral("No valid slice list returned from AppleScript."));
        return {};
    }
    std::vector<SliceMarker> markers;
    const std::int64_t count = list->numberOfItems();
    for (std::int64_t i = 1; i <= count; ++i) {
        const auto item = list->descriptorAtIndex(i);
        // Items that cannot be read are skipped, so the result may be shorter than count.
        if (!item)
            continue;
        // Each item is read as a pair of time then play count. A missing time gives 0.0 and a
        // missing play count gives 1, so an item holding only 4.5 becomes {4.5, 1}.
        const auto time = item->descriptorAtIndex(1);
        const auto playCount = item->descriptorAtIndex(2);
        markers.push_back(
            {time ? time->doubleValue() : 0.0, playCount ? std::int64_t{playCount->int32Value()} : 1});
    }
    return markers;
}

} // namespace tavro
