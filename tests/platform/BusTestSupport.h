// Helpers for tests on the session bus: private connections that act as separate processes, and
// calls made from a worker thread while the test's main thread keeps its event loop turning.
#pragma once

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QTest>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>
#include <gtest/gtest.h>

#include <optional>

namespace tavro::test {

// Generous: CI has two cores and sanitizers.
inline constexpr int kWaitMs = 30'000;

// A connection of its own to the session bus, closed when the object goes.
class BusConnection {
public:
    BusConnection() : m_name(QUuid::createUuid().toString()) {
        m_connection.emplace(QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_name));
    }
    ~BusConnection() { close(); }
    BusConnection(const BusConnection&) = delete;
    BusConnection& operator=(const BusConnection&) = delete;

    QDBusConnection get() const { return *m_connection; }
    bool isConnected() const { return m_connection && m_connection->isConnected(); }
    // As a process that goes away: the bus drops its names and fails its pending calls.
    void close() {
        if (m_connection) {
            m_connection.reset();
            QDBusConnection::disconnectFromBus(m_name);
        }
    }

private:
    QString m_name;
    std::optional<QDBusConnection> m_connection;
};

// Tests on the bus fail, never skip, when there is none.
#define TAVRO_REQUIRE_BUS(connection)                                                                        \
    ASSERT_TRUE((connection).isConnected()) << "no D-Bus session bus: run the tests under dbus-run-session"

inline bool nameHasOwner(const QDBusConnection& connection, const QString& name) {
    const auto reply = connection.interface()->isServiceRegistered(name);
    return reply.isValid() && reply.value();
}

// Runs f on a worker thread and turns the main event loop until it ends (or kWaitMs passes).
template <typename F> auto callOffMainThread(F f) -> std::optional<decltype(f())> {
    auto future = QtConcurrent::run(std::move(f));
    if (!QTest::qWaitFor([&] { return future.isFinished(); }, kWaitMs))
        return std::nullopt;
    return future.result();
}

} // namespace tavro::test
