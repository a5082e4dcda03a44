// The GO: asks QLab which music cue to play and from which bar, builds its score and playback list,
// checks the bar, loads and starts the cue in QLab (not for a chase), tells the devices and starts
// the count. Main thread; returns only when every QLab script it runs has answered.
#pragma once

#include <QString>
#include <cstdint>

namespace tavro {

class BarCounterManager;
class BeatProgressModel;
class Broadcaster;
class Clock;
class QLabIntegration;
struct EngineState;

namespace RequestSource {
inline constexpr const char* kQLab = "QLab";
inline constexpr const char* kRemote = "Remote";
inline constexpr const char* kChase = "Chase";
} // namespace RequestSource

// What the GO works on besides the manager: the shared instances in the application, a test's own
// elsewhere.
struct GoContext {
    EngineState& state;
    QLabIntegration& qlab;
    BeatProgressModel& progressModel;
    Broadcaster& server;
    const Clock& clock;
};

// source is "QLab", "Remote" or "Chase"; bar is the remote's bar, passed to QLab's cue request only.
void goToBar(BarCounterManager& manager, const QString& source, std::int64_t bar, const GoContext& context);

} // namespace tavro
