// The GO: QLab's reply read into a score, the playback list built from the Audio cue's slices, the
// bar checked, the cue loaded and started, the devices told and the count started.
#include "engine/GoToBar.h"

#include "base/Broadcaster.h"
#include "base/Clock.h"
#include "base/DeviceMessages.h"
#include "base/Printer.h"
#include "base/TextFormat.h"
#include "engine/BarCounterManager.h"
#include "engine/BarMaps.h"
#include "engine/BeatProgressModel.h"
#include "engine/PlaybackList.h"
#include "qlab/QLabIntegration.h"

#include <QFile>

#include <algorithm>
#include <filesystem>
#include <utility>

namespace tavro {

namespace {

const QString kChase = QString::fromLatin1(RequestSource::kChase);

std::optional<std::int64_t> wholeNumber(const QString& field) {
    return parseWholeNumber(trimBlanksAndLineEnds(field));
}

std::optional<CueReply> readMidiFileReply(const QStringList& fields) {
    const std::optional<std::int64_t> bar = wholeNumber(fields[1]);
    const std::optional<std::int64_t> firstBar = wholeNumber(fields[2]);
    if (!bar || !firstBar)
        return std::nullopt;
    CueReply reply;
    reply.kind = CueReply::Kind::MidiFile;
    reply.filePath = trimBlanks(fields[0]);
    reply.bar = *bar;
    reply.firstBar = *firstBar;
    reply.cueID = trimBlanksAndLineEnds(fields[3]);
    return reply;
}

std::optional<CueReply> readMemoReply(const QStringList& fields) {
    // The bar is what the operator typed into QLab's dialog: only blanks are forgiven around it.
    const std::optional<std::int64_t> bar = parseWholeNumber(trimBlanks(fields[0]));
    const std::optional<double> tempo = parseFloatingPoint(trimBlanksAndLineEnds(fields[1]));
    const std::optional<std::int64_t> numerator = wholeNumber(fields[2]);
    const std::optional<std::int64_t> denominator = wholeNumber(fields[3]);
    const std::optional<std::int64_t> firstBar = wholeNumber(fields[4]);
    if (!bar || !tempo || !numerator || !denominator || !firstBar)
        return std::nullopt;
    CueReply reply;
    reply.kind = CueReply::Kind::Memo;
    reply.bar = *bar;
    reply.tempo = *tempo;
    reply.numerator = *numerator;
    reply.denominator = *denominator;
    reply.firstBar = *firstBar;
    reply.cueID = trimBlanksAndLineEnds(fields[5]);
    return reply;
}

// The path as the file system spells it. A NUL would cut the name short where the file is opened
// and so name another file: such a path names no file at all.
std::filesystem::path midiFilePath(const QString& path) {
    if (path.contains(QChar(u'\0')))
        return {};
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

void refuse(const QString& message, const GoContext& context) {
    context.qlab.displayQLabMessage(message);
}

} // namespace

QStringList splitCueReply(const QString& reply) {
    return reply.split(QLatin1Char(','), Qt::SkipEmptyParts);
}

std::optional<CueReply> readCueReply(const QStringList& fields) {
    if (fields.size() == 4)
        return readMidiFileReply(fields);
    if (fields.size() == 6)
        return readMemoReply(fields);
    return std::nullopt;
}

QString scoreRangeEndText(std::int64_t firstBar, std::size_t scoreSize) {
    if (const std::optional<std::int64_t> end = scoreRangeEnd(firstBar, scoreSize))
        return formatInteger(*end);
    // Beyond the 64-bit range: the exact sum, which 128 bits always hold.
    __int128 sum = static_cast<__int128>(scoreSize) + firstBar;
    const bool negative = sum < 0;
    QString digits;
    do {
        const int digit = static_cast<int>(sum % 10);
        digits.prepend(QChar(u'0' + (negative ? -digit : digit)));
        sum /= 10;
    } while (sum != 0);
    return negative ? QLatin1Char('-') + digits : digits;
}

void goToBar(BarCounterManager& manager, const QString& source, std::int64_t bar, const GoContext& context,
             std::optional<double> chaseStart) {
    printLine(QStringLiteral("running GO function"));

    const QString answer =
        context.qlab.getFilesAndStartBar(manager.lastBarTriggered(), source, bar, context.qlab.uniqueID());
    const QStringList fields = splitCueReply(answer);
    if (fields.size() == 4)
        printLine(QStringLiteral("Getting info from midi file"));
    else if (fields.size() == 6)
        printLine(QStringLiteral("getting info from memo cue"));
    const std::optional<CueReply> reply = readCueReply(fields);
    if (!reply) {
        printLine(QStringLiteral("no valid message from qlab"));
        return;
    }

    // The next bar dialog offers the reply's bar, and QLab's selection follows the reply, also when the
    // GO is refused further on. Everything else waits until the GO goes ahead.
    context.qlab.setUniqueID(reply->cueID);
    manager.setLastBarTriggered(reply->bar);

    const QString& cueID = reply->cueID;
    const std::int64_t firstBar = reply->firstBar;
    const BarMap bars = reply->kind == CueReply::Kind::MidiFile
                            ? barTimesFromSMF(midiFilePath(reply->filePath))
                            : constantTempoBarTimes(reply->numerator, reply->denominator, reply->tempo);
    BarMap score = renumberBars(bars, firstBar);

    const bool chase = source == kChase;
    if (context.qlab.isCueRunning(cueID) && !chase && context.qlab.isLoadedToTime(cueID)) {
        refuse(QStringLiteral("The cue is already running. Please stop the cue and try again"), context);
        return;
    }

    const std::vector<SliceMarker> markers = context.qlab.getSliceInfo(cueID);
    const std::int64_t lastSlicePlayCount = context.qlab.getLastSlicePlayCount(cueID);
    const std::optional<std::vector<SliceMarker>> matched = matchSlicesToBars(markers, score);
    if (!matched) {
        refuse(QStringLiteral(
                   "There are slices that fall outside of 100ms of a bar line. Please fix or remove slices"),
               context);
        return;
    }
    BarMap playback;
    buildPlaybackBarTimes(playback, *matched, lastSlicePlayCount, !markers.empty(), score);

    const QString bounds =
        formatInteger(firstBar) + QStringLiteral(" and ") + scoreRangeEndText(firstBar, score.size());
    if (!isBarInScoreRange(reply->bar, firstBar, score.size())) {
        printLine(QStringLiteral("Bar number out of range. Bar needs to be between ") + bounds);
        refuse(QStringLiteral("The bar number is out of range. Bar needs to be between ") + bounds, context);
        return;
    }

    // A chase follows the music from its start: the bar in QLab's reply only had to be in range.
    std::int64_t requestedBar = reply->bar;
    if (chase)
        requestedBar = playback.empty() ? firstBar : playback.front().bar;

    const std::optional<std::int64_t> index = indexOfBar(playback, requestedBar);
    if (!index) {
        const QString message =
            QStringLiteral("Bar number ") + formatInteger(requestedBar) +
            QStringLiteral(" not found. Check slices and offset? Bar needs to be between ") + bounds;
        printLine(message);
        refuse(message, context);
        return;
    }

    // The GO goes ahead: from here on the count reads this cue.
    EngineState& state = context.state;
    state.requestSource = source;
    state.currentCueID = cueID;
    state.firstBar = firstBar;
    state.requestedBar = requestedBar;
    state.scoreBarTimes = std::move(score);
    state.playbackBarTimes = std::move(playback);

    const BarTime start = state.playbackBarTimes[static_cast<std::size_t>(*index)];
    state.currentBarIndex = *index;
    state.startBarTime = start.time;
    context.progressModel.setBeatsPerBar(start.beats);

    if (!chase) {
        context.qlab.sendLoadTimeAndStart(state.currentCueID, state.startBarTime);
        state.countStartTime = context.clock.nowUnixSeconds();
    } else if (chaseStart) {
        // A chased cue already plays: the count runs from when QLab started it.
        state.countStartTime = *chaseStart;
    }

    context.server.broadcast(qlabSelectedMessage(state.currentCueID));
    context.server.broadcast(bpbMessage(start.beats));

    printLine(QStringLiteral("request to start updating"));
    manager.startTimer(state.currentCueID);
}

} // namespace tavro
