/*
 * Runs the remote-control server on the main thread. startServer picks an interface by its stored
 * name, falling back to the platform's loopback and then to "lo1", and after a short delay
 * startListener builds a Listener on its IPv4 address. handleListenerState advertises the port by
 * Bonjour once the current listener is Ready. Each accepted descriptor becomes a Connection in
 * m_connections, whose Ready state starts a receive loop that hands each decoded chunk to the
 * message handler before asking for the next. stopServer withdraws any pending start and cancels
 * the listener, every connection and the advertisement.
 */
#include "remote/TCPServer.h"

#include "base/AppConsole.h"
#include "base/Printer.h"
#include "base/Settings.h"

#include <QHostAddress>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>

#include <utility>

namespace tavro {

namespace {

// The interface looked for when the chosen one is not there.
constexpr auto kFallbackInterfaceName = "lo1";

const auto kServiceDomain = QStringLiteral("local.");
const auto kServiceType = QStringLiteral("_Tavro._tcp.");
const auto kServiceName = QStringLiteral("Tavro Server");

} // namespace

// Example: the two bytes C3 A9 decode to "é", while C3 alone fails because its sequence is cut.
std::optional<QString> decodeDeviceMessage(const QByteArray& bytes) {
    // Stateless: a sequence cut at the end of the message is an error, not carried to the next one.
    // A leading byte-order mark is part of the text, as every other character.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

TCPServer::TCPServer(Settings& settings, AppConsole& console, InterfaceLister listInterfaces, quint16 port,
                     std::unique_ptr<BonjourPublisher> publisher, QObject* parent)
    : QObject(parent), m_settings(settings), m_console(console), m_listInterfaces(std::move(listInterfaces)),
      m_port(port), m_publisher(std::move(publisher)) {}

TCPServer::~TCPServer() = default;

TCPServer& TCPServer::shared() {
    // Made on the first call and never deleted, so it lives until the process ends.
    static TCPServer* server = new TCPServer(Settings::shared(), AppConsole::shared());
    return *server;
}

void TCPServer::setInterfaces(const InterfaceInfoList& interfaces) {
    // Emits interfacesChanged on every call, even when the list is unchanged.
    m_interfaces = interfaces;
    emit interfacesChanged();
}

void TCPServer::startServer() {
    // Only the latest start creates a listener: an earlier start still waiting for its delay is withdrawn.
    const std::uint64_t generation = ++m_startGeneration;
    const QString chosenName = m_settings.stringValue(SettingsKey::kStoredInterfaceName)
                                   .value_or(QString::fromLatin1(kLoopbackInterfaceName));
    // The listing is refreshed before the search, so a pointer from find points into the new
    // m_interfaces and is only good until the next setInterfaces.
    setInterfaces(m_listInterfaces());

    auto find = [this](const QString& name) -> const InterfaceInfo* {
        for (const InterfaceInfo& info : m_interfaces) {
            if (info.name == name)
                return &info;
        }
        return nullptr;
    };
    const InterfaceInfo* chosen = find(chosenName);
    if (!chosen)
        chosen = find(QString::fromLatin1(kFallbackInterfaceName));
    if (!chosen) {
        printAndLog(QStringLiteral("❌ No suitable interface found."));
        return;
    }

    // The address is copied into the lambda because the chosen pointer may be stale by then. With
    // this as context, the timer does nothing once the server is gone.
    QTimer::singleShot(kListenerDelayMs, this, [this, generation, address = chosen->ipAddress] {
        if (generation == m_startGeneration)
            startListener(address);
    });
}

void TCPServer::startListener(const QString& address) {
    // An address text that is not IPv4 would otherwise bind every interface of the machine.
    QHostAddress host;
    if (!host.setAddress(address) || host.protocol() != QAbstractSocket::IPv4Protocol) {
        printAndLog(QStringLiteral("❌ Failed to start TCP server: \"") + address +
                    QStringLiteral("\" is not an IPv4 address"));
        return;
    }
    if (m_listener) {
        // A start over a running listener replaces it; the old one must not keep accepting devices.
        m_listener->cancel();
    }
    auto* listener = new Listener(this);
    m_listener = listener;
    // The listener is captured so that handleListenerState can tell a replaced listener's late
    // reports from those of the current one.
    listener->setStateHandler([this, listener, address](Listener::State state, const QString& error) {
        handleListenerState(listener, address, state, error);
    });
    listener->setNewConnectionHandler([this](int socketDescriptor, const QString& endpoint) {
        printAndLog(QStringLiteral("📥 New client connection from: ") + endpoint);
        setupConnection(socketDescriptor, endpoint);
    });
    listener->setNoticeHandler([this](const QString& line) { printAndLog(line); });
    listener->start(host, m_port);
    // Printed as soon as start is called; the ready line follows later, when the Ready report
    // arrives from the event loop.
    printAndLog(QStringLiteral("🚀 Server started on port ") + QString::number(m_port));
}

void TCPServer::handleListenerState(Listener* listener, const QString& address, Listener::State state,
                                    const QString& error) {
    printLine(QStringLiteral("Server state changed: ") + Listener::describe(state, error));
    if (state != Listener::State::Ready)
        return;
    // Reports from a listener that has been replaced, or one with no port, publish nothing.
    if (m_listener != listener || listener->port() == 0)
        return;
    const quint16 port = listener->port();
    printAndLog(QStringLiteral("✅ Server is ready on ") + address + QLatin1Char(':') + QString::number(port));
    publishService(port);
}

void TCPServer::publishService(quint16 port) {
    // The new service is made before the old one is stopped, and only the newest is kept.
    std::unique_ptr<BonjourService> service =
        m_publisher->createService(BonjourServiceInfo{kServiceDomain, kServiceType, kServiceName, port});
    if (m_netService)
        m_netService->stop(); // one advertisement at a time
    m_netService = std::move(service);
    m_netService->setFailureHandler([this](const QString& reason) {
        printAndLog(QStringLiteral("❌ Bonjour service could not be published: ") + reason);
    });
    m_netService->publish();
    printAndLog(QStringLiteral("Bonjour service published on port ") + QString::number(port));
}

void TCPServer::setupConnection(int socketDescriptor, const QString& endpoint) {
    // The Connection takes over the descriptor and has this server as its parent.
    auto* connection = new Connection(socketDescriptor, this, endpoint);
    m_connections.append(connection);
    connection->setStateHandler([this, connection](Connection::State state, const QString& error) {
        handleConnectionState(connection, state, error);
    });
    connection->start();
}

void TCPServer::handleConnectionState(Connection* connection, Connection::State state, const QString& error) {
    switch (state) {
    case Connection::State::Ready:
        printAndLog(QStringLiteral("Connection ready: ") + connection->endpoint());
        // Reading starts only once the connection reports Ready.
        receiveNext(connection);
        break;
    case Connection::State::Failed:
        printAndLog(QStringLiteral("Connection failed: ") + error);
        removeConnection(connection);
        break;
    case Connection::State::Cancelled:
        // After stopServer the connection is already out of the list, so only dispose acts here.
        removeConnection(connection);
        break;
    }
}

void TCPServer::receiveNext(Connection* connection) {
    // Each read yields at most kMaxMessageLength bytes, and every chunk is decoded on its own.
    connection->receive(kMaxMessageLength, [this, connection](const QByteArray& content, bool isComplete,
                                                              const std::optional<QString>& error) {
        receiveMessage(connection, content, isComplete, error);
    });
}

void TCPServer::receiveMessage(Connection* connection, const QByteArray& content, bool isComplete,
                               const std::optional<QString>& error) {
    // An empty chunk, such as one that only signals the end, reaches no handler.
    if (!content.isEmpty()) {
        if (const std::optional<QString> text = decodeDeviceMessage(content)) {
            // A command that waits with the event loop running (a dialog, say) may see this connection
            // stopped and freed before it returns; its loop then ends here.
            const QPointer<Connection> alive(connection);
            if (m_messageHandler)
                m_messageHandler(*connection, *text);
            // When the connection was freed meanwhile, nothing else is done, not even its removal.
            if (!alive)
                return;
        } else {
            printLine(QStringLiteral("Received unknown data format or invalid UTF-8 string"));
        }
    }
    // Reading goes on only while the stream is neither complete nor in error. A final chunk with
    // content is still handled first and then the connection is removed.
    if (!isComplete && !error) {
        receiveNext(connection);
        return;
    }
    printAndLog(QStringLiteral("Connection closed or error occurred"));
    removeConnection(connection);
}

void TCPServer::removeConnection(Connection* connection) {
    // The connection leaves the list before it is disposed, so a later broadcast never reaches it.
    m_connections.removeAll(connection);
    connection->dispose();
}

void TCPServer::broadcast(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    // The loop runs over a copy, so changes to m_connections during sending do not disturb it.
    const QList<Connection*> targets = m_connections;
    for (Connection* connection : targets)
        send(connection, bytes);
}

void TCPServer::sendTo(Connection& connection, const QString& text) {
    send(&connection, text.toUtf8());
}

void TCPServer::send(Connection* connection, const QByteArray& bytes) {
    // A failed send is only printed; the connection stays listed.
    connection->send(bytes, [](const std::optional<QString>& error) {
        if (error)
            printLine(QStringLiteral("Send failed: ") + *error);
    });
}

void TCPServer::stopServer() {
    // Withdraws any start still waiting for its delay.
    ++m_startGeneration;
    if (m_listener) {
        m_listener->cancel();
        m_listener = nullptr;
    }
    // The list is emptied before cancelling, so removals triggered by the Cancelled reports find
    // nothing to remove.
    const QList<Connection*> connections = std::exchange(m_connections, {});
    for (Connection* connection : connections)
        connection->cancel();
    if (m_netService) {
        m_netService->stop();
        m_netService.reset();
    }
    printAndLog(QStringLiteral("🛑 Server stopped"));
}

// Every line goes both to the printed output and to the application's console log.
void TCPServer::printAndLog(const QString& line) {
    printLine(line);
    m_console.log(line);
}

} // namespace tavro
