// One blocking call to another application on the session bus, with its failures turned into the
// texts a script shows when that application is not there or does not answer.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <chrono>
#include <optional>
#include <variant>

namespace tavro::dbus {

// Sends the call without starting the service and waits for the reply: without a limit of our own
// unless answerWithin is given (QLab's dialogs may keep a script waiting for minutes). Gives the reply
// message, or the error text: "<app> is not running." when nobody owns the name, "<app> got an error:
// AppleEvent timed out." when it has not answered within answerWithin, "<app> got an error: …"
// otherwise. Any thread.
std::variant<QDBusMessage, QString>
callApplication(const QDBusConnection& connection, QDBusMessage call, const QString& applicationName,
                std::optional<std::chrono::milliseconds> answerWithin = std::nullopt);

} // namespace tavro::dbus
