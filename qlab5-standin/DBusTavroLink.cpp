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
    const QString application = QStringLiteral("Tavro");
    auto reply = dbus::callApplication(m_connection, std::move(call), application);
    if (auto* error = std::get_if<QString>(&reply)) {
        // The bus call words its failure as a script shows it, the application named in front; the
        // script that sent the command names the application itself, so it gets the failure alone.
        const QString named = application + QStringLiteral(" got an error: ");
        return ScriptOutcome::runFailed(error->startsWith(named) ? error->mid(named.size()) : *error);
    }

    // `run` answers a text; `chase` and `devamp` answer nothing.
    const auto answer = std::get<QDBusMessage>(reply).arguments();
    if (answer.size() == 1 && answer.first().metaType() == QMetaType::fromType<QString>())
        return ScriptOutcome::succeeded(ScriptDescriptor::text(answer.first().toString()));
    return ScriptOutcome::succeeded(ScriptDescriptor());
}

} // namespace tavro
