// The texts that the system sends to remote devices, one formatter per message. No message carries
// a terminator; every number is written by the shared number formatter.
#pragma once

#include "base/CueInfo.h"

#include <QString>
#include <cstdint>

namespace tavro {

// The handshake, agreed with the remote application: a device sends the request as a message of its
// own, and only that device gets the answer.
inline constexpr char kHandshakeRequest[] = "TAVRO HANDSHAKE 1";
inline constexpr char kHandshakeAnswer[] = "TAVRO HANDSHAKE OK";
static_assert(sizeof kHandshakeRequest - 1 == 17 && sizeof kHandshakeAnswer - 1 == 18,
              "the remote application expects a 17-character request and an 18-character answer");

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
