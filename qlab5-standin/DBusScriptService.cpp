#include "qlab5-standin/DBusScriptService.h"

#include "platform/DBusNames.h"
#include "platform/DescriptorMarshalling.h"

#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <exception>

namespace tavro {

namespace {

// Scripts that wait at the same time: dialogs, the running check, delays. More calls wait their turn.
constexpr int kMaxConcurrentScripts = 256;

// Introspection data for the one method: a text source goes in; a status number, an error text and
// a variant result come out.
const char* const kIntrospection = R"(  <interface name="com.figure53.QLab5.Scripting">
    <method name="RunScript">
      <arg name="source" type="s" direction="in"/>
      <arg name="status" type="i" direction="out"/>
      <arg name="errorText" type="s" direction="out"/>
      <arg name="result" type="v" direction="out"/>
    </method>
  </interface>
)";

} // namespace

// Receives the calls on the service's call thread and hands each script to the pool; the worker
// sends the reply.
class DBusScriptService::Endpoint final : public QDBusVirtualObject {
public:
    Endpoint(ScriptRunner& runner, QThreadPool& pool) : m_runner(runner), m_pool(pool) {}

    QString introspect(const QString&) const override { return QString::fromLatin1(kIntrospection); }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        // Anything but a method call is reported as not handled.
        if (message.type() != QDBusMessage::MethodCallMessage)
            return false;
        // When the helper has answered the message itself (it is told whether the member is
        // RunScript), there is nothing more to do.
        if (answeredOutsideOwnMethods(message, connection, dbus::kQLabInterface,
                                      message.member() == QLatin1String(dbus::kRunScriptMethod),
                                      kIntrospection))
            return true;
        // Only exactly one string argument is accepted; any other signature gets an error reply at
        // once.
        if (message.signature() != QLatin1String("s")) {
            connection.send(message.createErrorReply(QDBusError::InvalidSignature,
                                                     QStringLiteral("RunScript takes one text argument.")));
            return true;
        }
        // This stops Qt from sending an empty reply when handleMessage returns; the worker sends
        // the real one later.
        message.setDelayedReply(true);
        const QString source = message.arguments().first().toString();
        ScriptRunner& runner = m_runner;
        QDBusConnection replyConnection = connection;
        // Message, source and connection are copied into the task; the runner is taken by
        // reference, so it must outlive the service. When all pool threads are busy, further
        // scripts wait in the pool's queue.
        m_pool.start([&runner, replyConnection, message, source] {
            ScriptOutcome outcome;
            try {
                outcome = runner.run(source);
            } catch (const std::exception& e) {
                // The caller may wait without a limit: it must get an answer whatever happens here.
                outcome = ScriptOutcome::runFailed(QStringLiteral("QLab got an error: %1").arg(e.what()));
            } catch (...) {
                outcome = ScriptOutcome::runFailed(QStringLiteral("QLab got an error."));
            }
            replyConnection.send(message.createReply(dbus::encodeOutcome(outcome)));
        });
        return true;
    }

private:
    ScriptRunner& m_runner;
    QThreadPool& m_pool;
};

DBusScriptService::DBusScriptService(ScriptRunner& runner, QDBusConnection connection)
    : m_endpoint(std::make_unique<Endpoint>(runner, m_pool)),
      m_export(std::move(connection), QString::fromLatin1(dbus::kQLabPath),
               QString::fromLatin1(dbus::kQLabService), QStringLiteral("is another QLab 5 stand-in running?"),
               DBusNamedObject::WhenNameRefused::KeepObject) {
    // Each waiting script holds a thread for as long as it waits, so this caps how many scripts
    // can wait at once.
    m_pool.setMaxThreadCount(kMaxConcurrentScripts);
    m_callThread.setObjectName(QStringLiteral("QLab script calls"));
    // The endpoint takes the call thread's affinity before that thread starts, so calls are
    // handled there and not on the GUI thread.
    m_endpoint->moveToThread(&m_callThread);
    m_callThread.start();
}

DBusScriptService::~DBusScriptService() {
    stop();
    m_callThread.quit();
    m_callThread.wait();
    // Workers use the runner and a copy of the connection, so the service ends only after every
    // worker has finished.
    m_pool.waitForDone();
}

bool DBusScriptService::start(QString* error) {
    return m_export.start(m_endpoint.get(), error);
}

void DBusScriptService::stop() {
    m_export.stop();
}

bool DBusScriptService::waitForScripts(int msecs) {
    return m_pool.waitForDone(msecs);
}

} // namespace tavro
