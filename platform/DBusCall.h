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

// Why a call got no reply: nobody owns the application's name, or what went wrong ("Connection is
// invalid.", "AppleEvent timed out.", the application's own error text).
struct CallFailure {
    bool notRunning = false;
    QString reason;
};

// The failure as a script shows it: "<app> is not running." or "<app> got an error: <reason>".
QString scriptErrorText(const CallFailure& failure, const QString& applicationName);

// Sends the call without starting the service and waits for the reply: without a limit of our own
// unless answerWithin is given (QLab's dialogs may keep a script waiting for minutes). Gives the reply
// message, or why there is none; "AppleEvent timed out." when it has not come within answerWithin.
// Any thread.
std::variant<QDBusMessage, CallFailure>
callApplication(const QDBusConnection& connection, QDBusMessage call,
                std::optional<std::chrono::milliseconds> answerWithin = std::nullopt);

} // namespace tavro::dbus
