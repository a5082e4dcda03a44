#include "qlab5-standin/DBusTavroLink.h"

#include "platform/DBusCall.h"
#include "platform/DBusNames.h"

namespace tavro {

DBusTavroLink::DBusTavroLink(QDBusConnection connection) : m_connection(std::move(connection)) {}

ScriptOutcome DBusTavroLink::send(const QString& command, const QVariantMap& args) {
    if (command != QLatin1String("run") && command != QLatin1String("chase") &&
        command != QLatin1String("devamp"))
        return ScriptOutcome::runFailed(QStringLiteral("unknown command %1.").arg(command));

    // `run` answers after the GO, which may wait for the operator at QLab's bar dialog.
    auto call =
        QDBusMessage::createMethodCall(dbus::kTavroService, dbus::kTavroPath, dbus::kTavroInterface, command);
    call << args;
    auto reply = dbus::callApplication(m_connection, std::move(call));
    // The script that sent the command names the application in front of what went wrong.
    if (auto* failure = std::get_if<dbus::CallFailure>(&reply))
        return ScriptOutcome::runFailed(
            failure->notRunning ? dbus::scriptErrorText(*failure, QStringLiteral("Tavro")) : failure->reason);

    // `run` answers a text; `chase` and `devamp` answer nothing.
    const auto answer = std::get<QDBusMessage>(reply).arguments();
    if (answer.size() == 1 && answer.first().metaType() == QMetaType::fromType<QString>())
        return ScriptOutcome::succeeded(ScriptDescriptor::text(answer.first().toString()));
    return ScriptOutcome::succeeded(ScriptDescriptor());
}

} // namespace tavro
