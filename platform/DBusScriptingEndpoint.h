// The application's scripting commands on the session bus: `run`, `chase` and `devamp` under the
// application's name, each taking its evaluated arguments as a dictionary, performed one after the
// other on the thread that made the endpoint (the main thread).
#pragma once

#include "platform/DBusNamedObject.h"

#include <QDBusConnection>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

namespace tavro {

class DBusScriptingEndpoint {
public:
    // Performs one command ("run", "chase" or "devamp") to its end and gives its answer text, or
    // none. Called on the endpoint's thread; the caller on the bus waits as long as it takes.
    using CommandHandler =
        std::function<std::optional<QString>(const QString& command, const QVariantMap& evaluatedArguments)>;

    // Made on the thread that is to perform the commands, which must run an event loop.
    DBusScriptingEndpoint(CommandHandler handler, QDBusConnection connection);
    ~DBusScriptingEndpoint();
    DBusScriptingEndpoint(const DBusScriptingEndpoint&) = delete;
    DBusScriptingEndpoint& operator=(const DBusScriptingEndpoint&) = delete;

    // Exports the commands and claims the application's name. False with a reason when there is no
    // bus or the name already has an owner (another Tavro runs); nothing is served then.
    bool start(QString* error);
    // Releases the name and the object. Idempotent.
    void stop();

private:
    class Endpoint;
    std::unique_ptr<Endpoint> m_endpoint;
    DBusNamedObject m_export;
};

} // namespace tavro
