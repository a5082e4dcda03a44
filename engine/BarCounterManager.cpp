#include "engine/BarCounterManager.h"

#include "base/Broadcaster.h"
#include "base/Clock.h"
#include "base/DeviceMessages.h"
#include "base/Printer.h"
#include "base/Settings.h"
#include "base/TextFormat.h"
#include "engine/BeatProgressModel.h"
#include "engine/PlaybackList.h"

#include <QMetaObject>

#include <cmath>
#include <limits>

namespace tavro {

namespace {

BarCounterManager* s_shared = nullptr;

// The count runs past the list's end only through this test, so the index must name an entry that
// has a following one to measure it by.
bool hasFollowingEntry(const BarMap& list, std::int64_t index) {
    return index >= 0 && static_cast<std::uint64_t>(index) + 1 < list.size();
}

// The beat as a whole number. inBar is never negative, but a clock or start time far off (or not a
// number) must not make the conversion undefined.
std::int64_t wholeBeat(double beatsPlayed) {
    const double beat = std::floor(beatsPlayed) + 1.0;
    if (std::isnan(beat))
        return 1;
    if (beat >= 9223372036854775807.0)
        return std::numeric_limits<std::int64_t>::max();
    if (beat <= -9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(beat);
}

} // namespace

BarCounterManager::BarCounterManager(EngineState& state, BeatProgressModel& progressModel,
                                     Broadcaster& server, Settings& settings, const Clock& clock,
                                     CueRunningCheck isCueRunning, QObject* parent)
    : QObject(parent), m_state(state), m_progressModel(progressModel), m_server(server), m_settings(settings),
      m_clock(clock), m_isCueRunning(std::move(isCueRunning)), m_timer(std::make_unique<QTimer>()) {
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setInterval(kTickIntervalMs);
    connect(m_timer.get(), &QTimer::timeout, this, &BarCounterManager::timerFired);
}

BarCounterManager::~BarCounterManager() {
    m_timer->stop();
    // A check may still be waiting for QLab; it reaches into this object when it answers.
    waitForRunningChecks();
    if (s_shared == this)
        s_shared = nullptr;
}

BarCounterManager& BarCounterManager::shared() {
    if (s_shared == nullptr)
        qFatal("BarCounterManager::shared() used before the application installed its instance");
    return *s_shared;
}

void BarCounterManager::setShared(BarCounterManager* manager) {
    s_shared = manager;
}

void BarCounterManager::setBarCounter(const QString& text) {
    m_barCounter = text;
    emit barCounterChanged(m_barCounter);
}

void BarCounterManager::setLastBarTriggered(std::int64_t bar) {
    m_lastBarTriggered = bar;
    emit lastBarTriggeredChanged(m_lastBarTriggered);
}

void BarCounterManager::startTimer(const QString& cueID) {
    stopTimer(false);
    m_tickCounter = 0;
    ++m_countGeneration;
    m_cueID = cueID;
    m_timer->start();
}

void BarCounterManager::restartTimer(const QString& cueID) {
    if (!isCounting() || cueID != m_cueID) {
        startTimer(cueID);
        return;
    }
    // A device that greets again and again (one stuck reconnecting) must not hold back the ticks
    // that every device reads, nor the running check that ends the count with the song.
    showStopped();
}

void BarCounterManager::showStopped() {
    m_state.devampRequested = false;
    ++m_stops;
    setBarCounter(formatInteger(m_lastBarTriggered) + QStringLiteral(".1"));
}

void BarCounterManager::stopTimer(bool send) {
    m_timer->stop();
    showStopped();
    if (send) {
        m_server.broadcast(stopMessage(m_lastBarTriggered));
        m_progressModel.setBarProgress(0.0);
    }
}

bool BarCounterManager::isCounting() const {
    return m_timer->isActive();
}

void BarCounterManager::timerFired() {
    if (const std::optional<QString> text = updateBarCount()) {
        // A stop that comes before this task runs has the last word on the counter.
        QMetaObject::invokeMethod(
            this,
            [this, text = *text, stops = m_stops] {
                if (stops == m_stops)
                    setBarCounter(text);
            },
            Qt::QueuedConnection);
    }
    if (++m_tickCounter < kTicksPerRunningCheck)
        return;
    m_tickCounter = 0;
    checkCueStillRunning(m_cueID, m_countGeneration);
}

void BarCounterManager::checkCueStillRunning(const QString& cueID, std::uint64_t count) {
    // While QLab has not answered the last check, asking again would only leave another thread waiting.
    if (m_checkInFlight.exchange(true))
        return;
    m_runningChecks.start([this, cueID, count] {
        const bool running = m_isCueRunning(cueID);
        if (!running) {
            // Only the count that asked is stopped: an answer that comes after a new GO started
            // another count says nothing about that one.
            QMetaObject::invokeMethod(
                this,
                [this, count] {
                    if (count == m_countGeneration && isCounting())
                        stopTimer(true);
                },
                Qt::QueuedConnection);
        }
        m_checkInFlight.store(false);
    });
}

void BarCounterManager::waitForRunningChecks() {
    m_runningChecks.waitForDone();
}

void BarCounterManager::applyColours(std::int64_t index) {
    const bool even = index % 2 == 0;
    m_progressModel.setBackColour(even ? BeatProgressModel::darkRed() : BeatProgressModel::darkBlue());
    m_progressModel.setFrontColor(even ? BeatProgressModel::darkBlue() : BeatProgressModel::darkRed());
}

std::optional<QString> BarCounterManager::updateBarCount() {
    const double syncValue = m_settings.doubleValue(QString::fromLatin1(SettingsKey::kSyncValue));

    // The requested bar is the score's last or next-to-last entry, or lies beyond it. Worked in 128
    // bits: firstBar + size - 2 may leave the 64-bit range at either end.
    const __int128 lastCountable =
        static_cast<__int128>(m_state.firstBar) + static_cast<__int128>(m_state.scoreBarTimes.size()) - 2;
    if (static_cast<__int128>(m_state.requestedBar) >= lastCountable) {
        stopTimer(true);
        return std::nullopt;
    }

    const BarMap& list = m_state.playbackBarTimes;
    std::int64_t& index = m_state.currentBarIndex;
    if (!hasFollowingEntry(list, index))
        return QString();

    double now = m_clock.nowUnixSeconds();
    if (m_state.requestSource == QLatin1String(RequestSource::kChase))
        now += syncValue;
    const double elapsed = now - m_state.countStartTime;

    // At most one entry per tick: a late tick catches up over the following ones.
    if (elapsed > list[index + 1].time - m_state.startBarTime) {
        const BarTime& current = list[index];
        bool jumped = false;
        if (m_state.devampRequested && current.bar >= list[index + 1].bar) {
            std::optional<std::int64_t> target;
            if (current.bar < std::numeric_limits<std::int64_t>::max())
                target = indexOfBar(list, current.bar + 1);
            if (target) {
                index = *target;
                m_state.countStartTime = now - (list[index].time - m_state.startBarTime);
                jumped = true;
            } else {
                // Nothing to leave the repeat for: the music goes on as the list says, and the devamp
                // is not kept for a later repeat the operator did not mean.
                printLine(QStringLiteral("devamp dropped: the bar after ") + formatInteger(current.bar) +
                          QStringLiteral(" is not in the playback list"));
            }
            m_state.devampRequested = false;
        }
        if (!jumped)
            ++index;

        const std::int64_t beats = list[index].beats;
        m_progressModel.setBeatsPerBar(beats);
        m_server.broadcast(bpbMessage(beats));
        applyColours(index);
        if (!hasFollowingEntry(list, index))
            return QString();
    }

    const BarTime& entry = list[index];
    const double inBar = std::max(0.0, elapsed - (entry.time - m_state.startBarTime));
    const double barLength = list[index + 1].time - entry.time;

    double fraction = 0.0;
    std::int64_t beat = 1;
    if (!(barLength > 0.0)) {
        // An entry with no length is over as soon as it begins: shown whole, for the one tick
        // before the count moves on.
        fraction = 1.0;
        beat = std::max<std::int64_t>(entry.beats, 1);
    } else {
        fraction = inBar / barLength;
        // A bar that claims no beats is counted as a bar of one beat.
        beat = entry.beats >= 1 ? wholeBeat(inBar / (barLength / static_cast<double>(entry.beats)))
                                : wholeBeat(fraction);
    }
    m_progressModel.setBarProgress(fraction);

    m_server.broadcast(barMessage(entry.bar, beat, fraction));
    return formatInteger(entry.bar) + QLatin1Char('.') + formatInteger(beat);
}

} // namespace tavro
