#include "remote/BonjourService.h"

#include "base/AppConsole.h"
#include "base/Printer.h"
#include "base/Settings.h"
#include "remote/TCPServer.h"
#include "support/ServerTestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace tavro;
using namespace tavro::testing;

namespace {

bool underCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

bool avahiDaemonRuns() {
    return QProcess::execute(QStringLiteral("avahi-daemon"), {QStringLiteral("--check")}) == 0;
}

// The ports under which avahi-browse resolves the name (letters, digits and blanks) of type
// _Tavro._tcp right now.
QList<quint16> advertisedPorts(const QString& name) {
    QProcess browse;
    browse.start(QStringLiteral("avahi-browse"), {"-rtp", "_Tavro._tcp"});
    waitUntil([&] { return browse.state() == QProcess::NotRunning; }, 30000);
    const QByteArray browsedName = name.toUtf8().replace(' ', "\\032");
    QList<quint16> ports;
    // Resolved lines: =;interface;protocol;name;type;domain;host;address;port;txt
    for (const QByteArray& line : browse.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split(';');
        if (fields.size() >= 9 && fields[0] == "=" && fields[3] == browsedName &&
            fields[4] == "_Tavro._tcp" && fields[5] == "local")
            ports.append(fields[8].toUShort());
    }
    return ports;
}

// A name that nothing else on the daemon uses: this test run's own.
QString nameOfThisRun() {
    return QStringLiteral("Tavro Server test %1 %2")
        .arg(QCoreApplication::applicationPid())
        .arg(QRandomGenerator::global()->bounded(1'000'000));
}

BonjourServiceInfo serviceNamed(const QString& name, quint16 port) {
    return BonjourServiceInfo{QStringLiteral("local."), QStringLiteral("_Tavro._tcp."), name, port};
}

// Needs a running avahi-daemon (scripts/services.sh starts one that uses the loopback interface
// only). Under CI it must be there; elsewhere the test is skipped without one.
class BonjourDaemonTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!avahiDaemonRuns()) {
            if (underCi())
                FAIL() << "no avahi-daemon answers";
            GTEST_SKIP() << "no avahi-daemon runs";
        }
    }
};

// Publishes what the server asks for through the daemon, under this run's own name: the daemon is the
// machine's, a Tavro that the operator runs may hold "Tavro Server" there, and the daemon refuses a
// name that is held. Keeps what the server asked for.
class OwnNamePublisher : public BonjourPublisher {
public:
    OwnNamePublisher(QString name, std::shared_ptr<QList<BonjourServiceInfo>> asked)
        : m_name(std::move(name)), m_asked(std::move(asked)) {}
    std::unique_ptr<BonjourService> createService(const BonjourServiceInfo& info) override {
        m_asked->append(info);
        BonjourServiceInfo own = info;
        own.name = m_name;
        return m_daemon.createService(own);
    }

private:
    QString m_name;
    std::shared_ptr<QList<BonjourServiceInfo>> m_asked;
    DnsSdPublisher m_daemon;
};

TEST_F(BonjourDaemonTest, TheServerAdvertisesItsListenerPortUntilItStops) {
    const QString name = nameOfThisRun();
    auto asked = std::make_shared<QList<BonjourServiceInfo>>();
    QTemporaryDir dir;
    Settings settings(dir.filePath("settings.ini"));
    AppConsole console;
    PrintCapture capture;
    const quint16 port = freePort();
    TCPServer server(
        settings, console, [] { return InterfaceInfoList{makeInterface("lo", "127.0.0.1")}; }, port,
        std::make_unique<OwnNamePublisher>(name, asked));
    server.startServer();
    const QString published = "Bonjour service published on port " + QString::number(port);
    ASSERT_TRUE(waitUntil([&] { return capture.lines().contains(published); }))
        << capture.lines().join('\n').toStdString();
    ASSERT_EQ(asked->size(), 1);
    EXPECT_EQ(asked->at(0).domain, "local.");
    EXPECT_EQ(asked->at(0).type, "_Tavro._tcp.");
    EXPECT_EQ(asked->at(0).name, "Tavro Server");
    EXPECT_EQ(asked->at(0).port, port);

    EXPECT_TRUE(waitUntil([&] { return advertisedPorts(name).contains(port); }, 20000))
        << "the listener's port was never advertised";
    server.stopServer();
    EXPECT_TRUE(waitUntil([&] { return advertisedPorts(name).isEmpty(); }, 30000));
}

TEST_F(BonjourDaemonTest, ANameRefusedWhileAnotherHoldsItIsTakenOnceItIsWithdrawn) {
    // Avahi refuses a held name at once, and goes on refusing it for a moment after it was withdrawn:
    // the interface picker's restart meets that when the old advertisement has just gone.
    const QString name = nameOfThisRun();
    DnsSdPublisher publisher;
    const quint16 holderPort = freePort();
    auto holder = publisher.createService(serviceNamed(name, holderPort));
    holder->publish();
    ASSERT_TRUE(waitUntil([&] { return advertisedPorts(name).contains(holderPort); }, 30000));

    const quint16 port = holderPort + 1;
    auto service = publisher.createService(serviceNamed(name, port));
    QStringList failures;
    service->setFailureHandler([&](const QString& reason) { failures.append(reason); });
    service->publish();
    runEventsFor(DnsSdPublisher::kRetryDelayMs);
    holder->stop();

    EXPECT_TRUE(waitUntil([&] { return advertisedPorts(name).contains(port); }, 30000));
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
}

TEST_F(BonjourDaemonTest, ANameHeldThroughEveryTryIsReportedOnceAndNeverAdvertised) {
    const QString name = nameOfThisRun();
    DnsSdPublisher publisher;
    const quint16 holderPort = freePort();
    auto holder = publisher.createService(serviceNamed(name, holderPort));
    holder->publish();
    ASSERT_TRUE(waitUntil([&] { return advertisedPorts(name).contains(holderPort); }, 30000));

    const quint16 port = holderPort + 1;
    auto service = publisher.createService(serviceNamed(name, port));
    QStringList failures;
    service->setFailureHandler([&](const QString& reason) { failures.append(reason); });
    service->publish();
    ASSERT_TRUE(waitUntil([&] { return !failures.isEmpty(); }, 60000));
    runEventsFor(2 * DnsSdPublisher::kRetryDelayMs);
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures.at(0), refusedRegistrationReason(name, DnsSdPublisher::kMaxTries, -65548));
    EXPECT_FALSE(advertisedPorts(name).contains(port));
    EXPECT_TRUE(advertisedPorts(name).contains(holderPort));
}

// Refuses every advertisement as the daemon finally does.
class RefusingPublisher : public BonjourPublisher {
public:
    std::unique_ptr<BonjourService> createService(const BonjourServiceInfo&) override {
        return std::make_unique<Refused>();
    }

private:
    class Refused : public BonjourService {
    public:
        void publish() override { reportFailure(QStringLiteral("the daemon refused it")); }
        void stop() override {}
    };
};

TEST(BonjourServiceTest, AnAdvertisementFinallyRefusedIsOneLineOnTheServersConsole) {
    QTemporaryDir dir;
    Settings settings(dir.filePath("settings.ini"));
    AppConsole console;
    PrintCapture capture;
    TCPServer server(
        settings, console, [] { return InterfaceInfoList{makeInterface("lo", "127.0.0.1")}; }, freePort(),
        std::make_unique<RefusingPublisher>());
    server.startServer();
    const QString refused = QStringLiteral("❌ Bonjour service could not be published: the daemon refused it");
    ASSERT_TRUE(waitUntil([&] { return capture.lines().contains(refused); }))
        << capture.lines().join('\n').toStdString();
    EXPECT_TRUE(waitUntil([&] { return console.logText().contains(refused + "\n"); }))
        << console.logText().toStdString();
    EXPECT_EQ(capture.lines().count(refused), 1);
    server.stopServer();
}

// The operator reads the cause; the code stays at the end for whoever debugs it.
struct RefusalCase {
    const char* label;
    int error;
    const char* reason;
};

class RefusalReasonTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalReasonTest, NamesTheLikelyCauseAndEndsWithTheCode) {
    const RefusalCase& c = GetParam();
    EXPECT_EQ(refusedRegistrationReason(QStringLiteral("Tavro Server"), 10, c.error),
              QString::fromUtf8(c.reason));
}

INSTANTIATE_TEST_SUITE_P(
    Codes, RefusalReasonTest,
    ::testing::Values(
#ifndef Q_OS_MACOS
        RefusalCase{"noDaemon", -65537,
                    "no Bonjour daemon answers (is avahi-daemon running?); tried 10 times, last with DNS-SD "
                    "error -65537"},
#endif
        RefusalCase{"nameHeld", -65548,
                    "another program on this machine already advertises \"Tavro Server\"; tried 10 times, "
                    "last with DNS-SD error -65548"},
        // A code that tells no cause is given as it came.
        RefusalCase{"badParameter", -65540,
                    "the daemon refused it; tried 10 times, last with DNS-SD error -65540"}),
    [](const auto& info) { return std::string(info.param.label); });

// Points the dns_sd library at a system bus that does not exist while it lives: no daemon answers.
class NoSystemBus {
public:
    NoSystemBus() : m_saved(qgetenv("DBUS_SYSTEM_BUS_ADDRESS")) {
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tavro-test-bus");
    }
    ~NoSystemBus() {
        if (m_saved.isNull())
            qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        else
            qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_saved);
    }
    NoSystemBus(const NoSystemBus&) = delete;
    NoSystemBus& operator=(const NoSystemBus&) = delete;

private:
    QByteArray m_saved;
};

// Runs in a process of its own: the server's console lines on standard error, and the exit code 0
// once the refusal was logged.
[[noreturn]] void publishWithoutADaemon() {
    const NoSystemBus noBus;
    QTemporaryDir dir;
    Settings settings(dir.filePath("settings.ini"));
    AppConsole console;
    PrintCapture capture;
    TCPServer server(
        settings, console, [] { return InterfaceInfoList{makeInterface("lo", "127.0.0.1")}; }, freePort(),
        std::make_unique<DnsSdPublisher>());
    server.startServer();
    const bool refused = waitUntil(
        [&] {
            return console.logText().contains(QStringLiteral("❌ Bonjour service could not be published"));
        },
        2 * DnsSdPublisher::kMaxTries * DnsSdPublisher::kRetryDelayMs);
    std::fputs(console.logText().toUtf8().constData(), stderr);
    std::fflush(stderr);
    std::_Exit(refused ? 0 : 1);
}

TEST(BonjourServiceTest, WithoutADaemonTheConsoleSaysThatNoDaemonAnswers) {
    // The bus library reads the system bus's address once per process: a fresh one, in which no
    // daemon has answered, whatever ran before in this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string line =
        QStringLiteral("Bonjour service could not be published: no Bonjour daemon answers "
                       "\\(is avahi-daemon running\\?\\); tried %1 times, last with "
                       "DNS-SD error -65537\n")
            .arg(DnsSdPublisher::kMaxTries)
            .toStdString();
    EXPECT_EXIT(publishWithoutADaemon(), ::testing::ExitedWithCode(0), line);
}

TEST(BonjourServiceTest, WithoutADaemonNothingIsAdvertisedAndNothingBreaks) {
    // No system bus at this address: the registration is refused at once.
    const QByteArray saved = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tavro-test-bus");
    DnsSdPublisher publisher;
    auto service = publisher.createService({"local.", "_Tavro._tcp.", "Tavro Server", freePort()});
    service->publish();
    runEventsFor(100);
    service->stop();
    service->stop();
    service.reset();
    if (saved.isNull())
        qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    else
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", saved);
}

} // namespace
