/*
 * Sends one of the scripting commands to the instance that owns kTavroService and turns the bus
 * reply into a ScriptOutcome. Unknown commands and a closed connection fail before anything is
 * sent. The call never starts the service and waits without a limit of its own. An error reply is
 * sorted into not running, connection lost, or the remote error text. A reply of one string is a
 * text result, and any other reply is an empty success.
 */
#include "platform/DBusTavroLink.h"

#include "platform/DBusNames.h"

#include <QDBusError>
#include <QDBusMessage>
#include <limits>

namespace tavro {

namespace {

// `run` answers after the GO, which may wait for the operator at QLab's bar dialog.
constexpr int kNoTimeout = std::numeric_limits<int>::max();

const QString kNotRunning = QStringLiteral("Tavro is not running.");

} // namespace

DBusTavroLink::DBusTavroLink(QDBusConnection connection) : m_connection(std::move(connection)) {}

ScriptOutcome DBusTavroLink::send(const QString& command, const QVariantMap& args) {
    // The command becomes the method member, so only the three names the endpoint serves are sent.
    if (command != QLatin1String("run") && command != QLatin1String("chase") &&
        command != QLatin1String("devamp"))
        return ScriptOutcome::runFailed(
            QStringLiteral("Tavro got an error: unknown command %1.").arg(command));
    if (!m_connection.isConnected())
        return ScriptOutcome::runFailed(kNotRunning);

    auto call =
        QDBusMessage::createMethodCall(dbus::kTavroService, dbus::kTavroPath, dbus::kTavroInterface, command);
    call.setAutoStartService(false);
    call << args;
    const QDBusMessage reply = m_connection.call(call, QDBus::Block, kNoTimeout);

    if (reply.type() == QDBusMessage::ErrorMessage) {
        const QDBusError error(reply);
        // Both errors mean that no connection owns the name.
        if (error.type() == QDBusError::ServiceUnknown ||
            error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
            return ScriptOutcome::runFailed(kNotRunning);
        // With no limit of our own, NoReply here means that the other side went away, not that
        // time ran out.
        if (error.type() == QDBusError::NoReply || error.type() == QDBusError::Disconnected)
            return ScriptOutcome::runFailed(QStringLiteral("Tavro got an error: Connection is invalid."));
        return ScriptOutcome::runFailed(QStringLiteral("Tavro got an error: %1").arg(error.message()));
    }
    if (reply.type() != QDBusMessage::ReplyMessage)
        return ScriptOutcome::runFailed(QStringLiteral("Tavro got an error: no reply."));
    // `run` answers a text; `chase` and `devamp` answer nothing.
    const auto answer = reply.arguments();
    // `run` answers with a single string; any other reply shape, including none, counts as an
    // empty success.
    if (answer.size() == 1 && answer.first().metaType() == QMetaType::fromType<QString>())
        return ScriptOutcome::succeeded(ScriptDescriptor::text(answer.first().toString()));
    return ScriptOutcome::succeeded(ScriptDescriptor());
}

} // namespace tavro
