// Placeholder so that the tree links while the count is being built.
#include "engine/BarCounterManager.h"

#include "engine/BeatProgressModel.h"

namespace tavro {

BarCounterManager::BarCounterManager(EngineState& state, BeatProgressModel& progressModel, Broadcaster& server,
                                     Settings& settings, const Clock& clock, CueRunningCheck isCueRunning,
                                     QObject* parent)
    : QObject(parent), m_state(state), m_progressModel(progressModel), m_server(server), m_settings(settings),
      m_clock(clock), m_isCueRunning(std::move(isCueRunning)) {}

BarCounterManager::~BarCounterManager() = default;

void BarCounterManager::setBarCounter(const QString& text) {
    m_barCounter = text;
    emit barCounterChanged(m_barCounter);
}

void BarCounterManager::setLastBarTriggered(std::int64_t bar) {
    m_lastBarTriggered = bar;
    emit lastBarTriggeredChanged(m_lastBarTriggered);
}

} // namespace tavro
