#include "platform/DBusCall.h"

#include "platform/MainThreadWait.h"

#include <QDBusError>
#include <QElapsedTimer>
#include <algorithm>
#include <limits>

namespace tavro::dbus {

namespace {
// The bus library's own word for "wait for ever".
constexpr int kNoTimeout = std::numeric_limits<int>::max();

int timeoutMs(std::optional<std::chrono::milliseconds> answerWithin) {
    if (!answerWithin)
        return kNoTimeout;
    return static_cast<int>(
        std::clamp<std::chrono::milliseconds::rep>(answerWithin->count(), 1, kNoTimeout - 1));
}
} // namespace

QString scriptErrorText(const CallFailure& failure, const QString& applicationName) {
    if (failure.notRunning)
        return applicationName + QStringLiteral(" is not running.");
    return applicationName + QStringLiteral(" got an error: ") + failure.reason;
}

std::variant<QDBusMessage, CallFailure>
callApplication(const QDBusConnection& connection, QDBusMessage call,
                std::optional<std::chrono::milliseconds> answerWithin) {
    if (!connection.isConnected())
        return CallFailure{true, {}};

    // Only the running application answers; the bus must not start anything in its place.
    call.setAutoStartService(false);
    const int timeout = timeoutMs(answerWithin);
    QElapsedTimer waited;
    waited.start();
    const QDBusMessage reply = [&] {
        const MainThreadWait wait;
        return connection.call(call, QDBus::Block, timeout);
    }();

    if (reply.type() == QDBusMessage::ErrorMessage) {
        const QDBusError error(reply);
        if (error.type() == QDBusError::ServiceUnknown ||
            error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
            return CallFailure{true, {}};
        // The same error says that the application went away without answering, and that our own
        // time ran out. The bus library's timer may fire up to a twentieth early; an application that
        // goes away in the last tenth of the time is taken for one that did not answer in time.
        if (error.type() == QDBusError::NoReply && answerWithin && waited.elapsed() >= timeout - timeout / 10)
            return CallFailure{false, QStringLiteral("AppleEvent timed out.")};
        if (error.type() == QDBusError::NoReply || error.type() == QDBusError::Disconnected)
            return CallFailure{false, QStringLiteral("Connection is invalid.")};
        return CallFailure{false, error.message()};
    }
    if (reply.type() != QDBusMessage::ReplyMessage)
        return CallFailure{false, QStringLiteral("no reply.")};
    return reply;
}

} // namespace tavro::dbus
