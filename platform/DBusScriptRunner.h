// The application's script runner: every script goes whole to the QLab 5 stand-in over the session bus.
#pragma once

#include "qlab/ScriptRunner.h"

#include <QDBusConnection>
#include <optional>

namespace tavro {

class DBusScriptRunner final : public ScriptRunner {
public:
    explicit DBusScriptRunner(QDBusConnection connection);

    // Any thread; blocks without an event loop until the script ends, however long a dialog in
    // QLab keeps it. The stand-in must be another connection than this one.
    ScriptOutcome run(const QString& source) override;
    // Any thread; blocks until the script ends or answerWithin has passed without an answer.
    ScriptOutcome runWithin(const QString& source, std::chrono::milliseconds answerWithin) override;
    // The same bus connection (shared, so it stays open): a run on it needs nothing of this object.
    std::shared_ptr<ScriptRunner> detachedCopy() const override;

private:
    ScriptOutcome call(const QString& source, std::optional<std::chrono::milliseconds> answerWithin);

    const QDBusConnection m_connection;
};

} // namespace tavro
