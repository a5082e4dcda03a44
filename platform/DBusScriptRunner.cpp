/*
 * Sends each script whole as one RunScript call to the service at kQLabService and turns the
 * answer into a ScriptOutcome. run and runWithin differ only in the limit handed to
 * callApplication. A bus failure becomes a run failure with the script's error text.
 */
#include "platform/DBusScriptRunner.h"

#include "platform/DBusCall.h"
#include "platform/DBusNames.h"
#include "platform/DescriptorMarshalling.h"

namespace tavro {

DBusScriptRunner::DBusScriptRunner(QDBusConnection connection) : m_connection(std::move(connection)) {}

ScriptOutcome DBusScriptRunner::run(const QString& source) {
    return call(source, std::nullopt);
}

ScriptOutcome DBusScriptRunner::runWithin(const QString& source, std::chrono::milliseconds answerWithin) {
    return call(source, answerWithin);
}

ScriptOutcome DBusScriptRunner::call(const QString& source,
                                     std::optional<std::chrono::milliseconds> answerWithin) {
    auto message = QDBusMessage::createMethodCall(dbus::kQLabService, dbus::kQLabPath, dbus::kQLabInterface,
                                                  dbus::kRunScriptMethod);
    message << source;
    auto reply = dbus::callApplication(m_connection, std::move(message), answerWithin);
    // scriptErrorText tells a missing owner apart from any other failure.
    if (auto* failure = std::get_if<dbus::CallFailure>(&reply))
        return ScriptOutcome::runFailed(dbus::scriptErrorText(*failure, QStringLiteral("QLab")));

    auto outcome = dbus::decodeOutcome(std::get<QDBusMessage>(reply).arguments());
    // When decodeOutcome gives nothing, the run fails instead of succeeding with an empty result.
    if (!outcome)
        return ScriptOutcome::runFailed(QStringLiteral("QLab got an error: its reply could not be read."));
    return std::move(*outcome);
}

std::shared_ptr<ScriptRunner> DBusScriptRunner::detachedCopy() const {
    // The copy shares only the connection.
    return std::make_shared<DBusScriptRunner>(m_connection);
}

} // namespace tavro
