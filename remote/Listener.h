// The TCP listener of one server start, bound to one IPv4 address and port. Main thread only; its
// state changes are reported later from the event loop, as a listener of the platform would.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QHostAddress;
class QTcpServer;
class QTcpSocket;

namespace tavro {

class Listener : public QObject {
public:
    enum class State { Ready, Failed, Cancelled };
    using StateHandler = std::function<void(State state, const QString& error)>;
    // Gets each accepted socket; the handler takes it over.
    using NewConnectionHandler = std::function<void(QTcpSocket* socket)>;

    explicit Listener(QObject* parent);

    void setStateHandler(StateHandler handler) { m_stateHandler = std::move(handler); }
    void setNewConnectionHandler(NewConnectionHandler handler) {
        m_newConnectionHandler = std::move(handler);
    }

    // Binds and listens; reports Ready, or Failed with the platform's description.
    void start(const QHostAddress& address, quint16 port);
    // The port listened on; 0 when not listening.
    quint16 port() const;
    // Stops listening and accepting, reports Cancelled, then frees itself.
    void cancel();

    // "ready", "failed(<error>)", "cancelled".
    static QString describe(State state, const QString& error);

private:
    void acceptPending();
    void report(State state, const QString& error = {});

    QTcpServer* m_server;
    StateHandler m_stateHandler;
    NewConnectionHandler m_newConnectionHandler;
    bool m_cancelled = false;
};

} // namespace tavro
