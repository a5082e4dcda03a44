// The GO: asks QLab which music cue to play and from which bar, builds its score and playback list,
// checks the bar, loads and starts the cue in QLab (not for a chase), tells the devices and starts
// the count. Main thread; returns only when every QLab script it runs has answered.
#pragma once

#include "engine/PlaybackList.h"

#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace tavro {

class BarCounterManager;
class BeatProgressModel;
class Broadcaster;
class Clock;
class QLabIntegration;

// What the GO works on besides the manager: the shared instances in the application, a test's own
// elsewhere.
struct GoContext {
    EngineState& state;
    QLabIntegration& qlab;
    BeatProgressModel& progressModel;
    Broadcaster& server;
    const Clock& clock;
};

// QLab's answer to the cue request, read: a MIDI File cue (path, bar, first bar, cue ID) or a Memo
// cue (bar, tempo, numerator, denominator, first bar, cue ID).
struct CueReply {
    enum class Kind { MidiFile, Memo };
    Kind kind = Kind::MidiFile;
    QString filePath; // MIDI File cue only, trimmed of blanks
    std::int64_t bar = 0;
    std::int64_t firstBar = 0;
    double tempo = 0.0; // Memo cue only, as the three below
    std::int64_t numerator = 0;
    std::int64_t denominator = 0;
    QString cueID;
};

// The reply cut at every comma; empty fields are dropped, fields of blanks kept.
QStringList splitCueReply(const QString& reply);

// Four fields are a MIDI File cue, six a Memo cue; nullopt for any other number of fields or a
// number that does not parse. No field is quoted, so a comma in a path or a note adds a field.
std::optional<CueReply> readCueReply(const QStringList& fields);

// The text of the first bar past the score's range, scoreSize + firstBar, in decimal; exact even
// where that sum lies beyond the 64-bit range.
QString scoreRangeEndText(std::int64_t firstBar, std::size_t scoreSize);

// source is "QLab", "Remote" or "Chase"; bar is the remote's bar, passed to QLab's cue request only.
// chaseStart is, for a chase, the Unix time at which QLab started the chased cue: the count's origin
// once the GO goes ahead (without it a chase keeps the origin that stands).
// What the GO works out is held aside until it goes ahead, so that a refused GO leaves every value a
// running count reads as it was and the count goes on with the song that plays. Only the last bar
// triggered and the bridge's selected cue take QLab's reply as soon as it is usable.
void goToBar(BarCounterManager& manager, const QString& source, std::int64_t bar, const GoContext& context,
             std::optional<double> chaseStart = std::nullopt);

} // namespace tavro
