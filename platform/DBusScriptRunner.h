// The application's script runner: every script goes whole to the QLab 5 stand-in over the session bus.
#pragma once

#include "qlab/ScriptRunner.h"

#include <QDBusConnection>

namespace tavro {

class DBusScriptRunner final : public ScriptRunner {
public:
    explicit DBusScriptRunner(QDBusConnection connection);

    // Any thread; blocks without an event loop until the script ends, however long a dialog in
    // QLab keeps it. The stand-in must be another connection than this one.
    ScriptOutcome run(const QString& source) override;

private:
    const QDBusConnection m_connection;
};

} // namespace tavro
