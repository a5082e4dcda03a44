/*
 * Routes each text that a device sends to the application. installOn makes the server pass every
 * message to handleMessage, along with an answer sender tied to the connection it came on.
 * handleMessage tests the prefixes and exact texts in a fixed order and acts only on the first
 * match. The bar request and the cue selection are posted to the event loop; the other commands
 * finish before it returns.
 */
#include "remote/IncomingCommands.h"

#include "base/Broadcaster.h"
#include "base/DeviceMessages.h"
#include "base/Printer.h"
#include "base/TextFormat.h"
#include "remote/TCPServer.h"

#include <QMetaObject>

namespace tavro {

IncomingCommands::IncomingCommands(Broadcaster& devices, RemoteCommandTarget& target, QObject* parent)
    : QObject(parent), m_devices(devices), m_target(target) {}

void IncomingCommands::installOn(TCPServer& server) {
    server.setMessageHandler([this, &server](Connection& connection, const QString& message) {
        handleMessage(message,
                      [&server, &connection](const QString& text) { server.sendTo(connection, text); });
    });
}

void IncomingCommands::handleMessage(const QString& message, const AnswerSender& answer) {
    const QLatin1String stop(kStopCommand);
    const QLatin1String barRequest(kBarRequestCommand);
    const QLatin1String remoteSelected(kRemoteSelectedCommand);

    if (message.startsWith(stop)) {
        m_target.panic();
        return;
    }
    if (message.startsWith(barRequest)) {
        // Strips the prefix, so "BAR_REQUEST: 12" leaves "12" for parsing.
        const QString rest = QString(message).remove(barRequest);
        const std::optional<std::int64_t> bar = parseWholeNumber(rest);
        if (!bar) {
            printLine(QStringLiteral("Could not convert '") + rest + QStringLiteral("' to Int"));
            return;
        }
        QMetaObject::invokeMethod(
            this,
            [this, bar = *bar] {
                m_target.goToRemoteBar(bar);
                printLine(QStringLiteral("Received Bar: ") + formatInteger(bar));
            },
            Qt::QueuedConnection);
        return;
    }
    // An exact match, so "REQUEST CUES " with a trailing space is ignored.
    if (message == QLatin1String(kRequestCuesCommand)) {
        m_target.requestCues();
        return;
    }
    if (message == QLatin1String(kHandshakeRequest)) {
        m_target.restartCountSilently();
        answer(QString::fromLatin1(kHandshakeAnswer));
        return;
    }
    if (message.startsWith(remoteSelected)) {
        // The selection is echoed unchanged to every device, the sender included, before the cue
        // is selected.
        m_devices.broadcast(message);
        QMetaObject::invokeMethod(
            this,
            [this, uniqueID = QString(message).remove(remoteSelected)] { m_target.selectCue(uniqueID); },
            Qt::QueuedConnection);
    }
}

} // namespace tavro
