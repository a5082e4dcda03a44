// Stand-ins for the bridge's collaborators: a script runner that records every source and answers
// as the test says, running applications by identifier, and a broadcaster that keeps what it sent.
#pragma once

#include "base/Broadcaster.h"
#include "qlab/RunningApplications.h"
#include "qlab/ScriptRunner.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSet>
#include <QStringList>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>

// Readable QString values in failure messages.
inline void PrintTo(const QString& value, std::ostream* os) {
    *os << '"' << value.toStdString() << '"';
}

namespace tavro {

class FakeScriptRunner : public ScriptRunner {
public:
    // Every run gives this outcome unless a handler is set.
    void answer(ScriptOutcome outcome) {
        std::lock_guard lock(m_mutex);
        m_outcome = std::move(outcome);
        m_handler = nullptr;
    }
    void answerWith(std::function<ScriptOutcome(const QString&)> handler) {
        std::lock_guard lock(m_mutex);
        m_handler = std::move(handler);
    }
    // While held, runs wait inside run() until release(), as a script waits for an open dialog.
    void hold() {
        std::lock_guard lock(m_mutex);
        m_held = true;
    }
    void release() {
        {
            std::lock_guard lock(m_mutex);
            m_held = false;
        }
        m_released.notify_all();
    }

    // Forgets every source and answers with an empty success again.
    void reset() {
        std::lock_guard lock(m_mutex);
        m_sources.clear();
        m_answerWithins.clear();
        m_outcome = ScriptOutcome::succeeded({});
        m_handler = nullptr;
    }

    ScriptOutcome run(const QString& source) override { return respond(source, std::nullopt); }
    ScriptOutcome runWithin(const QString& source, std::chrono::milliseconds answerWithin) override {
        return respond(source, answerWithin);
    }

    QStringList sources() const {
        std::lock_guard lock(m_mutex);
        return m_sources;
    }
    // How long each run, in the order of sources(), would wait for QLab: none while it waits for the
    // operator.
    QList<std::optional<std::chrono::milliseconds>> answerWithins() const {
        std::lock_guard lock(m_mutex);
        return m_answerWithins;
    }
    qsizetype runCount() const { return sources().size(); }

private:
    ScriptOutcome respond(const QString& source, std::optional<std::chrono::milliseconds> answerWithin) {
        std::unique_lock lock(m_mutex);
        m_sources.append(source);
        m_answerWithins.append(answerWithin);
        m_released.wait(lock, [this] { return !m_held; });
        if (m_handler) {
            auto handler = m_handler;
            lock.unlock();
            return handler(source);
        }
        return m_outcome;
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_held = false;
    ScriptOutcome m_outcome = ScriptOutcome::succeeded({});
    std::function<ScriptOutcome(const QString&)> m_handler;
    QStringList m_sources;
    QList<std::optional<std::chrono::milliseconds>> m_answerWithins;
};

class FakeRunningApplications : public RunningApplications {
public:
    explicit FakeRunningApplications(QSet<QString> running = {QString::fromLatin1(kQLabBundleIdentifier)})
        : m_running(std::move(running)) {}
    void setRunning(QSet<QString> running) {
        std::lock_guard lock(m_mutex);
        m_running = std::move(running);
    }
    bool isRunning(const QString& bundleIdentifier) override {
        std::lock_guard lock(m_mutex);
        ++m_asked;
        return m_running.contains(bundleIdentifier);
    }
    int askedCount() const {
        std::lock_guard lock(m_mutex);
        return m_asked;
    }

private:
    mutable std::mutex m_mutex;
    QSet<QString> m_running;
    int m_asked = 0;
};

class RecordingBroadcaster : public Broadcaster {
public:
    void broadcast(const QString& text) override {
        m_texts.append(text);
        if (onBroadcast)
            onBroadcast(text);
    }
    QStringList texts() const { return m_texts; }
    std::function<void(const QString&)> onBroadcast;

private:
    QStringList m_texts;
};

// The values of the AppleScript string literals of a source, decoded, in source order.
inline QStringList appleScriptStringLiterals(const QString& source) {
    QStringList literals;
    qsizetype i = 0;
    while (i < source.size()) {
        if (source[i] != u'"') {
            ++i;
            continue;
        }
        QString value;
        ++i;
        while (i < source.size() && source[i] != u'"') {
            if (source[i] == u'\\' && i + 1 < source.size()) {
                const QChar next = source[i + 1];
                value += next == u'n'   ? QChar(u'\n')
                         : next == u't' ? QChar(u'\t')
                         : next == u'r' ? QChar(u'\r')
                                        : next;
                i += 2;
            } else {
                value += source[i++];
            }
        }
        literals.append(value);
        ++i; // closing quote
    }
    return literals;
}

// Processes events until the condition holds; false after a generous deadline.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 20000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

} // namespace tavro
