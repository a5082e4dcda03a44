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

std::variant<QDBusMessage, QString> callApplication(const QDBusConnection& connection, QDBusMessage call,
                                                    const QString& applicationName,
                                                    std::optional<std::chrono::milliseconds> answerWithin) {
    const QString notRunning = applicationName + QStringLiteral(" is not running.");
    if (!connection.isConnected())
        return notRunning;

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
            return notRunning;
        // The same error says that the application went away without answering, and that our own
        // time ran out. The bus library's timer may fire up to a twentieth early; an application that
        // goes away in the last tenth of the time is taken for one that did not answer in time.
        if (error.type() == QDBusError::NoReply && answerWithin && waited.elapsed() >= timeout - timeout / 10)
            return applicationName + QStringLiteral(" got an error: AppleEvent timed out.");
        if (error.type() == QDBusError::NoReply || error.type() == QDBusError::Disconnected)
            return applicationName + QStringLiteral(" got an error: Connection is invalid.");
        return applicationName + QStringLiteral(" got an error: ") + error.message();
    }
    if (reply.type() != QDBusMessage::ReplyMessage)
        return applicationName + QStringLiteral(" got an error: no reply.");
    return reply;
}

} // namespace tavro::dbus
