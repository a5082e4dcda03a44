// What the end-to-end tests share: the system's programs run as children with their output
// collected, and remote devices on the server's port that keep every byte the server sends.
#pragma once

#include "tests/platform/BusTestSupport.h"

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>

namespace tavro::test {

inline constexpr quint16 kServerPort = 54321;

// A program of the system, its standard output and error collected as they come.
class Program {
public:
    Program(const QString& path, const QStringList& args, const QProcessEnvironment& env) {
        m_process.setProcessEnvironment(env);
        m_process.start(path, args);
        EXPECT_TRUE(m_process.waitForStarted(kWaitMs)) << path.toStdString();
    }
    ~Program() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(kWaitMs);
        }
    }

    QString output() {
        m_output += m_process.readAllStandardOutput();
        return QString::fromUtf8(m_output);
    }
    QString errors() {
        m_errors += m_process.readAllStandardError();
        return QString::fromUtf8(m_errors);
    }
    // Waits for the line (or the end of the program); true when it was printed.
    bool waitForLine(const QString& line) {
        return QTest::qWaitFor([&] { return hasLine(line) || m_process.state() == QProcess::NotRunning; },
                               kWaitMs) &&
               hasLine(line);
    }
    bool hasLine(const QString& line) { return output().split(QLatin1Char('\n')).contains(line); }

    void signal(int number) { ::kill(static_cast<pid_t>(m_process.processId()), number); }
    // The exit code of a normal exit, -1 for a crash or a program that does not end. Also once the
    // program has ended, which waitForFinished alone takes for a failure.
    int exitCode() {
        if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(kWaitMs))
            return -1;
        if (m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        return m_process.exitCode();
    }
    bool running() const { return m_process.state() == QProcess::Running; }

private:
    QProcess m_process;
    QByteArray m_output;
    QByteArray m_errors;
};

// A remote device on the server's port, collecting every byte the server sends.
class Device {
public:
    explicit Device(const QHostAddress& address = QHostAddress::LocalHost) {
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { m_received += m_socket.readAll(); });
        m_socket.connectToHost(address, kServerPort);
    }
    bool waitForConnected() { return m_socket.waitForConnected(kWaitMs); }
    // True once the server has closed the connection (or it failed).
    bool waitForDisconnected() {
        return QTest::qWaitFor([&] { return m_socket.state() == QAbstractSocket::UnconnectedState; },
                               kWaitMs);
    }
    void write(const QByteArray& message) {
        m_socket.write(message);
        m_socket.flush();
    }
    QString received() const { return QString::fromUtf8(m_received); }
    bool waitFor(const std::function<bool(const QString&)>& condition) {
        return QTest::qWaitFor([&] { return condition(received()); }, kWaitMs);
    }
    bool waitForText(const QString& text) {
        return waitFor([&](const QString& got) { return got.contains(text); });
    }

private:
    QTcpSocket m_socket;
    QByteArray m_received;
};

// The bars that the count showed one after the other, from the device's "BAR: " messages while it
// counted (the stop message "BAR: 12.1 0" left out): each bar once for every time the count entered it.
inline QList<qint64> barsEntered(const QString& received) {
    QList<qint64> bars;
    qsizetype at = 0;
    while ((at = received.indexOf(QLatin1String("BAR: "), at)) >= 0) {
        at += 5;
        const qsizetype point = received.indexOf(QLatin1Char('.'), at);
        const qsizetype blank = received.indexOf(QLatin1Char(' '), at);
        if (point < 0 || blank < 0)
            break;
        const bool stopped = received.mid(blank + 1, 1) == QLatin1String("0") &&
                             received.mid(blank + 2, 1) != QLatin1String(".");
        bool ok = false;
        const qint64 bar = received.mid(at, point - at).toLongLong(&ok);
        if (ok && !stopped && (bars.isEmpty() || bars.last() != bar))
            bars.append(bar);
    }
    return bars;
}

inline QString writeFile(const QString& path, const QByteArray& contents) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(contents);
    return path;
}

} // namespace tavro::test
