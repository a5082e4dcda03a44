// The application's scripting commands on the session bus: `run`, `chase` and `devamp` under the
// application's name, each taking its evaluated arguments as a dictionary, performed one after the
// other on the thread that made the endpoint (the main thread); and the desktop's Activate, by which
// a second Tavro shows the operator the one that runs.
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
    // Brings the main window to the front when the application is opened again while it runs.
    // Called on the endpoint's thread.
    using ActivateHandler = std::function<void()>;

    // Made on the thread that is to perform the commands, which must run an event loop.
    DBusScriptingEndpoint(CommandHandler handler, QDBusConnection connection);
    ~DBusScriptingEndpoint();
    DBusScriptingEndpoint(const DBusScriptingEndpoint&) = delete;
    DBusScriptingEndpoint& operator=(const DBusScriptingEndpoint&) = delete;

    // Until one is set, an Activate is answered and does nothing else. Endpoint's thread.
    void setActivateHandler(ActivateHandler activate);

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

// Asks the Tavro that owns the application's name to bring its main window to the front, as a
// desktop does when an application that runs already is opened again. Waits a moment at most for
// its answer; the call reaches it all the same. True when it answered. Any thread.
bool activateRunningTavro(const QDBusConnection& connection);

} // namespace tavro
