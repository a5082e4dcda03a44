// A script runner for tests: answers each source through a function the test gives, and can hold
// scripts until the test lets them go, as a dialog in QLab would.
#pragma once

#include "qlab/ScriptRunner.h"

#include <QStringList>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace tavro::test {

class FakeScriptRunner final : public ScriptRunner {
public:
    using Answer = std::function<ScriptOutcome(const QString&)>;
    explicit FakeScriptRunner(Answer answer) : m_answer(std::move(answer)) {}

    // Sources that start with "hold" wait until release().
    ScriptOutcome run(const QString& source) override {
        std::unique_lock lock(m_mutex);
        m_sources.append(source);
        if (source.startsWith(QLatin1String("hold"))) {
            ++m_held;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_released; });
            --m_held;
        }
        lock.unlock();
        return m_answer(source);
    }

    void release() {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    int held() const {
        std::lock_guard lock(m_mutex);
        return m_held;
    }
    QStringList sources() const {
        std::lock_guard lock(m_mutex);
        return m_sources;
    }

private:
    Answer m_answer;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    QStringList m_sources;
    int m_held = 0;
    bool m_released = false;
};

} // namespace tavro::test
