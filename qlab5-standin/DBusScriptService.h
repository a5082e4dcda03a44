// The stand-in's side of the script bus: serves a ScriptRunner under QLab's name, each script on a
// worker thread of its own, so that a script waiting for a dialog never holds up another. Calls are
// taken on a thread of the service's own, so a busy GUI thread never keeps a caller waiting.
#pragma once

#include "platform/DBusNamedObject.h"
#include "qlab/ScriptRunner.h"

#include <QDBusConnection>
#include <QString>
#include <QThread>
#include <QThreadPool>
#include <memory>

namespace tavro {

class DBusScriptService {
public:
    // The runner must outlive the service.
    DBusScriptService(ScriptRunner& runner, QDBusConnection connection);
    // Stops serving and waits for the scripts still running.
    ~DBusScriptService();
    DBusScriptService(const DBusScriptService&) = delete;
    DBusScriptService& operator=(const DBusScriptService&) = delete;

    // Exports the script object and claims the stand-in's name. False with a reason when there is no
    // bus or the name already has an owner (another stand-in runs).
    bool start(QString* error);
    // Releases the name and the object; scripts that run go on and still answer. Idempotent.
    void stop();
    // Waits up to msecs for every running script to end; true when none is left.
    bool waitForScripts(int msecs);

private:
    class Endpoint;
    QThreadPool m_pool;
    QThread m_callThread;
    std::unique_ptr<Endpoint> m_endpoint;
    DBusNamedObject m_export;
};

} // namespace tavro
