// The texts that the system sends to remote devices, one formatter per message. No message carries
// a terminator; every number is written by the shared number formatter.
#pragma once

#include "engine/CueInfo.h"

#include <QString>
#include <cstdint>

namespace tavro {

// "BAR: 12.2 0.25": bar, beat and the fraction of the bar played.
QString barMessage(std::int64_t bar, std::int64_t beat, double fraction);
// "BAR: 12.1 0": the position sent when the count stops after lastBar was triggered.
QString stopMessage(std::int64_t lastBar);
// "BPB: 4"
QString bpbMessage(std::int64_t beatsPerBar);
// "QLAB_SELECTED: " and the cue's unique ID.
QString qlabSelectedMessage(const QString& cueId);
// "GROUP_CUES: " and the cue list as compact JSON: [{"id":"..","name":".."},...].
QString groupCuesMessage(const CueInfoList& cues);

} // namespace tavro
