// The remote-control server: listens on the chosen interface's IPv4 address, advertises itself by
// Bonjour, keeps the connected devices and sends them text. Main thread only.
#pragma once

#include "base/Broadcaster.h"
#include "remote/BonjourService.h"
#include "remote/Connection.h"
#include "remote/Listener.h"
#include "remote/NetworkInterfaces.h"

#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tavro {

class AppConsole;
class Settings;

// The interface used while the operator has chosen none: the platform's loopback interface.
#ifdef Q_OS_MACOS
inline constexpr const char* kLoopbackInterfaceName = "lo0";
#else
inline constexpr const char* kLoopbackInterfaceName = "lo";
#endif

// A device's message as text: its bytes decoded as UTF-8, nothing trimmed; none when they are not
// valid UTF-8 (a sequence cut at the end of the message included).
std::optional<QString> decodeDeviceMessage(const QByteArray& bytes);

class TCPServer : public QObject, public Broadcaster {
    Q_OBJECT
    Q_PROPERTY(
        QList<tavro::InterfaceInfo> interfaces READ interfaces WRITE setInterfaces NOTIFY interfacesChanged)

public:
    static constexpr quint16 kPort = 54321;
    static constexpr int kListenerDelayMs = 100;
    static constexpr qint64 kMaxMessageLength = 4096;

    using InterfaceLister = std::function<InterfaceInfoList()>;
    // Gets every message that a device sends, decoded, in arrival order per connection. The next
    // message of that connection is read only after the handler has returned. A handler that runs
    // the event loop may see the connection stopped and freed meanwhile (hold a QPointer across it).
    using MessageHandler = std::function<void(Connection& connection, const QString& message)>;

    TCPServer(
        Settings& settings, AppConsole& console,
        InterfaceLister listInterfaces = [] { return getNetworkInterfaces(); }, quint16 port = kPort,
        std::unique_ptr<BonjourPublisher> publisher = std::make_unique<DnsSdPublisher>(),
        QObject* parent = nullptr);
    ~TCPServer() override;

    // The application's instance, made on first use.
    static TCPServer& shared();

    InterfaceInfoList interfaces() const { return m_interfaces; }
    void setInterfaces(const InterfaceInfoList& interfaces);

    // Connected devices in the order in which they were accepted.
    const QList<Connection*>& connections() const { return m_connections; }

    void setMessageHandler(MessageHandler handler) { m_messageHandler = std::move(handler); }

    // Chooses the interface, refreshes interfaces and creates the listener 0.1 s later.
    void startServer();
    void publishService(quint16 port);
    // Takes over a socket descriptor that the listener accepted from the device at endpoint.
    void setupConnection(int socketDescriptor, const QString& endpoint);
    // Sends the text's UTF-8 bytes to every connected device, without framing; returns at once.
    void broadcast(const QString& text) override;
    // Sends the text to this one device only (the handshake answer).
    void sendTo(Connection& connection, const QString& text);
    void stopServer();

signals:
    void interfacesChanged();

private:
    void startListener(const QString& address);
    void handleListenerState(Listener* listener, const QString& address, Listener::State state,
                             const QString& error);
    void handleConnectionState(Connection* connection, Connection::State state, const QString& error);
    void receiveNext(Connection* connection);
    void receiveMessage(Connection* connection, const QByteArray& content, bool isComplete,
                        const std::optional<QString>& error);
    void removeConnection(Connection* connection);
    void send(Connection* connection, const QByteArray& bytes);
    void printAndLog(const QString& line);

    Settings& m_settings;
    AppConsole& m_console;
    InterfaceLister m_listInterfaces;
    quint16 m_port;
    std::unique_ptr<BonjourPublisher> m_publisher;

    InterfaceInfoList m_interfaces;
    Listener* m_listener = nullptr;
    std::unique_ptr<BonjourService> m_netService;
    QList<Connection*> m_connections;

    MessageHandler m_messageHandler;
    std::uint64_t m_startGeneration = 0;
};

} // namespace tavro
