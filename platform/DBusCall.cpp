#include "platform/DBusCall.h"

#include <QDBusError>
#include <limits>

namespace tavro::dbus {

namespace {
constexpr int kNoTimeout = std::numeric_limits<int>::max();
} // namespace

std::variant<QDBusMessage, QString> callApplication(const QDBusConnection& connection, QDBusMessage call,
                                                    const QString& applicationName) {
    const QString notRunning = applicationName + QStringLiteral(" is not running.");
    if (!connection.isConnected())
        return notRunning;

    // Only the running application answers; the bus must not start anything in its place.
    call.setAutoStartService(false);
    const QDBusMessage reply = connection.call(call, QDBus::Block, kNoTimeout);

    if (reply.type() == QDBusMessage::ErrorMessage) {
        const QDBusError error(reply);
        if (error.type() == QDBusError::ServiceUnknown ||
            error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
            return notRunning;
        if (error.type() == QDBusError::NoReply || error.type() == QDBusError::Disconnected)
            return applicationName + QStringLiteral(" got an error: Connection is invalid.");
        return applicationName + QStringLiteral(" got an error: ") + error.message();
    }
    if (reply.type() != QDBusMessage::ReplyMessage)
        return applicationName + QStringLiteral(" got an error: no reply.");
    return reply;
}

} // namespace tavro::dbus
