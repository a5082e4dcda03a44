// A server on 127.0.0.1 and a free port, with the interface list, console, settings and Bonjour
// publisher of the test, and helpers to connect devices and read what the server printed.
#pragma once

#include "ServerTestSupport.h"
#include "base/AppConsole.h"
#include "base/Printer.h"
#include "base/Settings.h"
#include "remote/TCPServer.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tavro::testing {

inline const QHostAddress kLocal(QStringLiteral("127.0.0.1"));

class ServerFixture : public ::testing::Test {
protected:
    // Every message is recorded and printed as "handled: <message>", unless a test installs its own handler.
    void makeServer(const InterfaceInfoList& interfaces = {makeInterface("lo", "127.0.0.1")}) {
        auto publisher = std::make_unique<RecordingPublisher>();
        m_services = publisher->services;
        m_server = std::make_unique<TCPServer>(
            m_settings, m_console, [interfaces] { return interfaces; }, m_port, std::move(publisher));
        m_server->setMessageHandler([this](Connection& connection, const QString& message) {
            m_messages.push_back({&connection, message});
            printLine(QStringLiteral("handled: ") + message);
        });
    }

    // Starts and waits until the advertisement is published.
    void startAndWaitReady() {
        if (!m_server)
            makeServer();
        m_server->startServer();
        ASSERT_TRUE(waitUntil([&] { return printed().contains(publishedLine()); })) << dump();
    }

    QString portText() const { return QString::number(m_port); }
    QString publishedLine() const { return "Bonjour service published on port " + portText(); }
    QStringList printed() const { return m_capture.lines(); }
    QStringList logged() {
        QCoreApplication::processEvents();
        return m_console.logText().split('\n', Qt::SkipEmptyParts);
    }
    std::string dump() const { return printed().join("\n").toStdString(); }

    // Connects a device and waits until the server has made its connection ready.
    std::unique_ptr<Device> connectDevice() {
        auto device = std::make_unique<Device>(kLocal, m_port);
        const QString ready = "Connection ready: " + device->endpoint();
        EXPECT_TRUE(waitUntil([&] { return printed().contains(ready); })) << dump();
        return device;
    }

    QStringList endpoints() const {
        QStringList result;
        for (const Connection* connection : m_server->connections())
            result.append(connection->endpoint());
        return result;
    }

    Connection* connectionOf(const QString& endpoint) const {
        for (Connection* connection : m_server->connections()) {
            if (connection->endpoint() == endpoint)
                return connection;
        }
        return nullptr;
    }
    Connection* connectionOf(const Device& device) const { return connectionOf(device.endpoint()); }

    struct Received {
        Connection* connection;
        QString text;
    };

    QTemporaryDir m_dir;
    Settings m_settings{m_dir.filePath("settings.ini")};
    AppConsole m_console;
    PrintCapture m_capture;
    quint16 m_port = freePort();
    std::shared_ptr<std::vector<PublishedService>> m_services;
    std::unique_ptr<TCPServer> m_server;
    std::vector<Received> m_messages;
};

} // namespace tavro::testing
