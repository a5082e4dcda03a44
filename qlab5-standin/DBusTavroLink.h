// The stand-in's road to the application: `tell application "Tavro"` commands as calls on the
// application's scripting interface on the session bus.
#pragma once

#include "qlab5-standin/TavroLink.h"

#include <QDBusConnection>

namespace tavro {

class DBusTavroLink final : public standin::TavroLink {
public:
    explicit DBusTavroLink(QDBusConnection connection);

    // Any thread (the script's). Waits as long as the command runs: `run` holds its answer until the
    // GO ends, bar dialog included.
    ScriptOutcome send(const QString& command, const QVariantMap& args) override;

private:
    const QDBusConnection m_connection;
};

} // namespace tavro
