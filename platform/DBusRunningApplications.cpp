#include "platform/DBusRunningApplications.h"

#include "platform/DBusNames.h"

#include <QDBusMessage>

namespace tavro {

namespace {
// The bus daemon answers at once; this only bounds a daemon that hangs.
constexpr int kBusTimeoutMs = 10'000;
} // namespace

DBusRunningApplications::DBusRunningApplications(QDBusConnection connection)
    : m_connection(std::move(connection)) {}

bool DBusRunningApplications::isRunning(const QString& bundleIdentifier) {
    if (bundleIdentifier != QLatin1String(kQLabBundleIdentifier) || !m_connection.isConnected())
        return false;
    // A plain call rather than the connection's interface object, which is not meant for many threads.
    auto call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    call << QString::fromLatin1(dbus::kQLabService);
    const QDBusMessage reply = m_connection.call(call, QDBus::Block, kBusTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1 &&
           reply.arguments().first().toBool();
}

} // namespace tavro
