#include "platform/DBusScriptRunner.h"

#include "platform/DBusNames.h"
#include "platform/DescriptorMarshalling.h"

#include <QDBusError>
#include <QDBusMessage>
#include <limits>

namespace tavro {

namespace {

// A script waits as long as QLab's dialogs wait (a bar dialog allows 1000 s): no limit of our own.
constexpr int kNoTimeout = std::numeric_limits<int>::max();

const QString kNotRunning = QStringLiteral("QLab is not running.");

} // namespace

DBusScriptRunner::DBusScriptRunner(QDBusConnection connection) : m_connection(std::move(connection)) {}

ScriptOutcome DBusScriptRunner::run(const QString& source) {
    if (!m_connection.isConnected())
        return ScriptOutcome::runFailed(kNotRunning);

    auto call = QDBusMessage::createMethodCall(dbus::kQLabService, dbus::kQLabPath, dbus::kQLabInterface,
                                               dbus::kRunScriptMethod);
    // Only a running stand-in answers; the bus must not start anything in its place.
    call.setAutoStartService(false);
    call << source;
    const QDBusMessage reply = m_connection.call(call, QDBus::Block, kNoTimeout);

    if (reply.type() == QDBusMessage::ErrorMessage) {
        const QDBusError error(reply);
        if (error.type() == QDBusError::ServiceUnknown ||
            error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
            return ScriptOutcome::runFailed(kNotRunning);
        if (error.type() == QDBusError::NoReply || error.type() == QDBusError::Disconnected)
            return ScriptOutcome::runFailed(QStringLiteral("QLab got an error: Connection is invalid."));
        return ScriptOutcome::runFailed(QStringLiteral("QLab got an error: %1").arg(error.message()));
    }
    if (reply.type() != QDBusMessage::ReplyMessage)
        return ScriptOutcome::runFailed(QStringLiteral("QLab got an error: no reply."));

    auto outcome = dbus::decodeOutcome(reply.arguments());
    if (!outcome)
        return ScriptOutcome::runFailed(QStringLiteral("QLab got an error: its reply could not be read."));
    return std::move(*outcome);
}

} // namespace tavro
