// What the end-to-end tests share: the system's programs run as children with their output
// collected, and remote devices on the server's port that keep every byte the server sends. A binary
// that uses them links tavro_private_network, so that its programs and devices meet no other Tavro.
#pragma once

#include "platform/DBusNames.h"
#include "tests/platform/BusTestSupport.h"
#include "tests/support/NetworkNamespace.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>

namespace tavro::test {

inline constexpr quint16 kServerPort = 54321;

// The lines with which Tavro's server says that it does not listen, for example when another program
// holds its port ("Server state changed: failed(Address already in use)").
inline const QStringList kServerFailureStarts{QStringLiteral("Server state changed: failed("),
                                              QStringLiteral("❌ Failed to start TCP server: "),
                                              QStringLiteral("❌ No suitable interface found.")};

// A system bus address that leads nowhere, for a Tavro under test: through the system bus it would
// reach the machine's Bonjour daemon, which a network namespace does not separate, and there its
// "Tavro Server" would shut out the advertisement of a Tavro that the operator runs (the daemon refuses
// a name that is held) and be offered to devices that cannot reach it.
inline constexpr char kNoSystemBus[] = "unix:path=/nonexistent/tavro-test-no-system-bus";

// The environment of a program under test: offscreen, its settings in configHome alone, and no
// Bonjour daemon.
inline QProcessEnvironment programEnvironment(const QString& configHome) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("AVAHI_COMPAT_NOWARN", "1");
    env.insert("XDG_CONFIG_HOME", configHome);
    env.insert("DBUS_SYSTEM_BUS_ADDRESS", kNoSystemBus);
    return env;
}

// A program of the system, its standard output and error collected as they come. inChild, when
// given, runs in the child just before the program starts (to give it another standard output, say).
class Program {
public:
    Program(const QString& path, const QStringList& args, const QProcessEnvironment& env,
            const std::function<void()>& inChild = {})
        : m_name(QFileInfo(path).fileName()) {
        m_process.setProcessEnvironment(env);
        if (inChild)
            m_process.setChildProcessModifier(inChild);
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

    // Waits for the line that says the program is ready. Fails at once, with the program's own words,
    // when it ends first or prints a line that begins with one of failureStarts: a program that did not
    // come up must not leave its test waiting, or talking to whatever else answers in its place.
    ::testing::AssertionResult waitUntilReady(const QString& readyLine,
                                              const QStringList& failureStarts = {}) {
        QString failure;
        (void)QTest::qWaitFor(
            [&] {
                failure = firstLineStartingWith(failureStarts);
                return !failure.isEmpty() || hasLine(readyLine) || m_process.state() == QProcess::NotRunning;
            },
            kWaitMs);
        if (failure.isEmpty() && hasLine(readyLine))
            return ::testing::AssertionSuccess();
        ::testing::AssertionResult result = ::testing::AssertionFailure();
        result << m_name.toStdString() << " did not come up: ";
        if (!failure.isEmpty())
            result << "it printed \"" << failure.toStdString() << "\"";
        else if (m_process.state() == QProcess::NotRunning)
            result << "it ended"
                   << (m_process.exitStatus() == QProcess::NormalExit
                           ? " with exit code " + std::to_string(m_process.exitCode())
                           : std::string(" by a crash"));
        else
            result << "it did not print \"" << readyLine.toStdString() << "\" within " << kWaitMs / 1000
                   << " s";
        if (const auto& network = tavro::testing::privateNetworkNamespace(); !network.entered)
            result << " (the test shares the machine's network: " << network.problem << ")";
        return result << "\n--- its standard output:\n"
                      << output().toStdString() << "\n--- its standard error:\n"
                      << errors().toStdString();
    }

    void signal(int number) { ::kill(static_cast<pid_t>(m_process.processId()), number); }
    // Waits up to msecs for the program to end; true once it has.
    bool waitForEnd(int msecs) {
        return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(msecs);
    }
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
    qint64 processId() const { return m_process.processId(); }

private:
    // Complete lines only: a line still being written is not yet the program's reason.
    QString firstLineStartingWith(const QStringList& starts) {
        QStringList lines = output().split(QLatin1Char('\n'));
        lines.removeLast();
        for (const QString& line : lines) {
            for (const QString& start : starts) {
                if (line.startsWith(start))
                    return line;
            }
        }
        return {};
    }

    QString m_name;
    QProcess m_process;
    QByteArray m_output;
    QByteArray m_errors;
};

// Waits until the `tavro` program serves its scripting commands on the bus and its server listens on
// the loopback interface; fails at once with its reason when it does not (its name taken on the bus,
// its port held by another program).
inline ::testing::AssertionResult tavroComesUp(Program& tavro) {
    ::testing::AssertionResult serving = tavro.waitUntilReady(
        QStringLiteral("Tavro is ready: serving run, chase and devamp on the session bus as app.tavro.Tavro"),
        kServerFailureStarts);
    if (!serving)
        return serving;
    return tavro.waitUntilReady(QStringLiteral("✅ Server is ready on 127.0.0.1:54321"), kServerFailureStarts);
}

inline QString writeFile(const QString& path, const QByteArray& contents) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(contents);
    return path;
}

// Runs the system's programs for one test: in its own network namespace, on a bus on which neither
// program's name is taken yet, with settings of its own (nothing stored, so the server takes "lo").
class ProgramsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(tavro::testing::expectPrivateNetwork());
        TAVRO_REQUIRE_BUS(m_client);
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_FALSE(nameHasOwner(m_client.get(), dbus::kTavroService)) << "another Tavro runs on this bus";
        ASSERT_FALSE(nameHasOwner(m_client.get(), dbus::kQLabService)) << "another stand-in runs on this bus";
        m_env = programEnvironment(m_dir.filePath("config"));
    }

    QString writeFile(const QString& name, const QByteArray& contents) {
        return tavro::test::writeFile(m_dir.filePath(name), contents);
    }

    // Into m_standin, ready once it owns QLab's name; its dialogs are answered from the file. The test
    // stops here when it does not come up.
    void startStandIn(const QString& program, const QString& workspacePath, const QByteArray& dialogAnswers) {
        QProcessEnvironment env = m_env;
        env.insert("QLAB5_STANDIN_DIALOG_ANSWERS", writeFile("answers.json", dialogAnswers));
        m_standin = std::make_unique<Program>(program, QStringList{workspacePath}, env);
        (void)QTest::qWaitFor(
            [&] { return !m_standin->running() || nameHasOwner(m_client.get(), dbus::kQLabService); },
            kWaitMs);
        ASSERT_TRUE(m_standin->running() && nameHasOwner(m_client.get(), dbus::kQLabService))
            << "the stand-in did not come up:\n"
            << m_standin->errors().toStdString();
    }

    // Into m_tavro, ready once it says so and its server listens on the loopback interface; the test
    // stops here when it does not come up. The program may be a launcher with `tavro` among its arguments.
    void startTavro(const QString& program, const QStringList& arguments = {}) {
        m_tavro = std::make_unique<Program>(program, arguments, m_env);
        ASSERT_TRUE(tavroComesUp(*m_tavro));
    }

    BusConnection m_client;
    QTemporaryDir m_dir;
    QProcessEnvironment m_env;
    std::unique_ptr<Program> m_standin;
    std::unique_ptr<Program> m_tavro;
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

} // namespace tavro::test
