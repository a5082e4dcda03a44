#include "remote/Listener.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>

namespace tavro {

Listener::Listener(QObject* parent) : QObject(parent), m_server(new QTcpServer(this)) {
    connect(m_server, &QTcpServer::newConnection, this, &Listener::acceptPending);
}

void Listener::start(const QHostAddress& address, quint16 port) {
    if (m_server->listen(address, port))
        report(State::Ready);
    else
        report(State::Failed, m_server->errorString());
}

quint16 Listener::port() const {
    return m_server->isListening() ? m_server->serverPort() : 0;
}

void Listener::cancel() {
    if (m_cancelled)
        return;
    m_cancelled = true;
    m_newConnectionHandler = nullptr;
    m_server->close();
    report(State::Cancelled);
}

QString Listener::describe(State state, const QString& error) {
    switch (state) {
    case State::Ready:
        return QStringLiteral("ready");
    case State::Failed:
        return QStringLiteral("failed(") + error + QLatin1Char(')');
    case State::Cancelled:
        return QStringLiteral("cancelled");
    }
    return {};
}

void Listener::acceptPending() {
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        if (m_newConnectionHandler)
            m_newConnectionHandler(socket);
        else
            socket->deleteLater();
    }
}

void Listener::report(State state, const QString& error) {
    QMetaObject::invokeMethod(
        this,
        [this, state, error] {
            if (m_stateHandler)
                m_stateHandler(state, error);
            if (state == State::Cancelled)
                deleteLater();
        },
        Qt::QueuedConnection);
}

} // namespace tavro
