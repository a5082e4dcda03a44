// The bar and beat count: a 50 ms timer on the main thread that turns the wall clock and the
// playback list into the counter's text, the beat progress and the "BAR: "/"BPB: " messages, and a
// running check every fifth tick that stops the count when QLab no longer plays the cue.
#pragma once

#include "base/WorkerThreads.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tavro {

class BeatProgressModel;
class Broadcaster;
class Clock;
class Settings;
struct EngineState;

class BarCounterManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString barCounter READ barCounter WRITE setBarCounter NOTIFY barCounterChanged)
    Q_PROPERTY(qint64 lastBarTriggered READ lastBarTriggered WRITE setLastBarTriggered NOTIFY
                   lastBarTriggeredChanged)

public:
    static constexpr int kTickIntervalMs = 50;
    static constexpr int kTicksPerRunningCheck = 5;

    // Asks QLab whether the cue with this unique ID runs; false on any failure, a QLab that takes too
    // long to answer included. Called on a worker thread, and blocks there until QLab answers or the
    // question's time has run out.
    using CueRunningCheck = std::function<bool(const QString& cueID)>;

    // Every collaborator must outlive the manager. Main thread.
    BarCounterManager(EngineState& state, BeatProgressModel& progressModel, Broadcaster& server,
                      Settings& settings, const Clock& clock, CueRunningCheck isCueRunning,
                      QObject* parent = nullptr);
    // Stops the timer and waits for a running check still asking QLab.
    ~BarCounterManager() override;

    // The application's instance, installed by the composition root at start-up.
    static BarCounterManager& shared();
    static void setShared(BarCounterManager* manager);

    // Main thread, as every member below.
    QString barCounter() const { return m_barCounter; }
    void setBarCounter(const QString& text);
    std::int64_t lastBarTriggered() const { return m_lastBarTriggered; }
    void setLastBarTriggered(std::int64_t bar);

    BeatProgressModel& progressModel() const { return m_progressModel; }
    Broadcaster& server() const { return m_server; }

    // Stops any count (without telling the devices) and starts a new one for the cue; the first
    // tick comes 50 ms later and the first running check after the fifth tick.
    void startTimer(const QString& cueID);
    // Stops the count silently and starts it again for the cue, as a device's handshake asks. A count
    // that already runs for this cue keeps its timer, ticks and running checks at their pace however
    // often devices greet: only the pending devamp is cleared and the counter shows the last bar
    // triggered until the next tick. Any other count is restarted as by startTimer.
    void restartTimer(const QString& cueID);
    // Stops the count and shows the last bar triggered with ".1"; with send, tells the devices
    // and resets the progress. Clears a pending devamp.
    void stopTimer(bool send);
    bool isCounting() const;

    // One tick of the timer: the count's step, the counter's text queued, the running check every
    // fifth tick. Public so that tests can step the count tick by tick with a manual clock.
    void timerFired();
    // One step of the count: the text to show (possibly empty), or none when it stopped the count.
    std::optional<QString> updateBarCount();

    // Blocks until no running check is out asking QLab. For tests and shutdown.
    void waitForRunningChecks();
    // Whether a running check is out asking QLab: the manager cannot go before it has answered. Any
    // thread; only the main thread sends a new one out.
    bool runningCheckOut() const { return m_checkInFlight.load(); }

signals:
    void barCounterChanged(const QString& barCounter);
    void lastBarTriggeredChanged(qint64 lastBarTriggered);

private:
    // What every stop shows and clears, whether or not the timer stops with it.
    void showStopped();
    void checkCueStillRunning(const QString& cueID, std::uint64_t count);
    void applyColours(std::int64_t index);

    EngineState& m_state;
    BeatProgressModel& m_progressModel;
    Broadcaster& m_server;
    Settings& m_settings;
    const Clock& m_clock;
    CueRunningCheck m_isCueRunning;

    QString m_barCounter = QStringLiteral("1.1");
    std::int64_t m_lastBarTriggered = 1;

    std::unique_ptr<QTimer> m_timer; // made once, started by each count, stopped by the stop
    QString m_cueID;
    int m_tickCounter = 0;
    std::uint64_t m_countGeneration = 0; // which count a running check belongs to
    std::uint64_t m_stops = 0;           // a counter text queued before a stop must not overwrite it
    std::atomic<bool> m_checkInFlight{false};
    // One check at a time is enough: a later one could not learn more while QLab has not answered.
    WorkerThreads m_runningChecks{1};
};

} // namespace tavro
