/*
 * Exercises DBusTavroLink against an in-process fake application reached over the real session
 * bus. SetUp exports FakeApplication's slots at dbus::kTavroPath and claims dbus::kTavroService on
 * one connection, while the link talks from a second connection. TearDown releases the name and
 * the object, but only while that connection is still open. The fake answers on the test's main
 * thread, so every send goes through callOffMainThread, which leaves the main thread free to
 * dispatch the incoming call. The tests check replies, argument types, the failure when the
 * application's connection is closed, and that StandIn puts the application's name in front of a
 * failure.
 */
#include "platform/DBusNames.h"
#include "qlab5-standin/DBusTavroLink.h"
#include "qlab5-standin/StandIn.h"
#include "tests/platform/BusTestSupport.h"
#include "tests/standin/StandInHarness.h"

#include <QDBusContext>
#include <QDBusMetaType>
#include <QObject>
#include <QThread>
#include <QVariantMap>

using namespace tavro;
using namespace tavro::test;

namespace {

// The application's side as the stand-in sees it: the three commands, each recording what came.
// `run` can fail with an error of the application's, or hold its answer as a GO that waits.
class FakeApplication : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    // One call as the fake saw it: the slot's name and the map it received.
    struct Received {
        QString command;
        QVariantMap args;
    };
    // Every slot appends here in arrival order. Tests read its size to know that a call has
    // arrived, as the held-run case does by polling for two entries.
    QList<Received> received;
    // When non-empty, run answers with a Failed D-Bus error carrying this text instead of its
    // string.
    QString failWith;
    // When set and failWith is empty, run marks its reply delayed and never sends one, so the
    // caller blocks until the connection goes away.
    bool hold = false;

public slots:
    // Records the call first, so it is seen even when it fails or is held. Once sendErrorReply or
    // setDelayedReply is in effect, Qt ignores the returned string, so only an ordinary call
    // answers "Tavro!".
    QString run(const QVariantMap& args) {
        received.append({"run", args});
        if (!failWith.isEmpty())
            sendErrorReply(QDBusError::Failed, failWith);
        else if (hold)
            setDelayedReply(true);
        return QStringLiteral("Tavro!");
    }
    // chase and devamp return void, so their reply carries no value; the link reports this as
    // Kind::None.
    void chase(const QVariantMap& args) { received.append({"chase", args}); }
    void devamp(const QVariantMap& args) { received.append({"devamp", args}); }
};

class DBusTavroLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        TAVRO_REQUIRE_BUS(m_appBus);
        TAVRO_REQUIRE_BUS(m_standinBus);
        ASSERT_TRUE(m_appBus.get().registerObject(dbus::kTavroPath, dbus::kTavroInterface, &m_app,
                                                  QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(m_appBus.get().registerService(dbus::kTavroService));
    }
    // The guard skips cleanup when a test has already closed m_appBus, as the tests of an absent
    // application do.
    void TearDown() override {
        if (m_appBus.isConnected()) {
            m_appBus.get().unregisterService(dbus::kTavroService);
            m_appBus.get().unregisterObject(dbus::kTavroPath);
        }
    }

    // The fake application answers on this thread, so the link is used from another.
    ScriptOutcome send(const QString& command, const QVariantMap& args) {
        // callOffMainThread gives an empty result when the call did not end in time. That case
        // becomes a RunFailed outcome, so the assertions report it instead of dereferencing
        // nothing.
        auto outcome = callOffMainThread([&] { return m_link.send(command, args); });
        return outcome ? *outcome : ScriptOutcome::runFailed("the call did not end");
    }

    BusConnection m_appBus;
    BusConnection m_standinBus;
    FakeApplication m_app;
    // Built from m_standinBus, which is declared earlier and so exists first. The calls therefore
    // cross the bus between two separate connections.
    DBusTavroLink m_link{m_standinBus.get()};
};

TEST_F(DBusTavroLinkTest, RunAnswersTheApplicationsText) {
    const ScriptOutcome got = send("run", {});
    ASSERT_EQ(got.status, ScriptOutcome::Status::Succeeded) << got.errorText.toStdString();
    EXPECT_EQ(got.result.stringValue(), "Tavro!");
    ASSERT_EQ(m_app.received.size(), 1);
    EXPECT_EQ(m_app.received[0].command, "run");
    EXPECT_TRUE(m_app.received[0].args.isEmpty());
}

TEST_F(DBusTavroLinkTest, ChaseAndDevampBringTheirArgumentsWithTheirTypesAndAnswerNothing) {
    // The quoted text and the long fractional double check that strings and numbers cross the bus
    // unaltered.
    const QVariantMap chaseArgs{
        {"cueId", QStringLiteral("G1 \"quoted\"")}, {"goTime", 1700000000.123456}, {"elapsed", 0.4}};
    const ScriptOutcome chased = send("chase", chaseArgs);
    ASSERT_EQ(chased.status, ScriptOutcome::Status::Succeeded) << chased.errorText.toStdString();
    EXPECT_EQ(chased.result.kind(), ScriptDescriptor::Kind::None);

    // An argument of the wrong type reaches the application as it is, so that it can refuse it.
    const ScriptOutcome devamped = send("devamp", {{"cueId", 5}});
    ASSERT_EQ(devamped.status, ScriptOutcome::Status::Succeeded) << devamped.errorText.toStdString();
    EXPECT_EQ(devamped.result.kind(), ScriptDescriptor::Kind::None);

    ASSERT_EQ(m_app.received.size(), 2);
    EXPECT_EQ(m_app.received[0].command, "chase");
    const QVariantMap& got = m_app.received[0].args;
    // QVariantMap keeps its keys sorted, so equal key lists mean exactly the same set of names
    // arrived.
    EXPECT_EQ(got.keys(), chaseArgs.keys());
    EXPECT_EQ(got["cueId"].metaType(), QMetaType::fromType<QString>());
    EXPECT_EQ(got["cueId"].toString(), "G1 \"quoted\"");
    EXPECT_EQ(got["goTime"].metaType(), QMetaType::fromType<double>());
    EXPECT_EQ(got["goTime"].toDouble(), 1700000000.123456);
    EXPECT_EQ(got["elapsed"].toDouble(), 0.4);

    EXPECT_EQ(m_app.received[1].command, "devamp");
    // The int 5 arrives still typed int, not converted to text.
    EXPECT_EQ(m_app.received[1].args["cueId"].metaType(), QMetaType::fromType<int>());
}

TEST_F(DBusTavroLinkTest, WithTheApplicationAwayACommandFails) {
    // Closing the application's connection frees kTavroService. All three commands then fail with
    // the same text.
    m_appBus.close();
    for (const char* command : {"run", "chase", "devamp"}) {
        const ScriptOutcome got = send(command, {{"cueId", "G1"}});
        EXPECT_EQ(got.status, ScriptOutcome::Status::RunFailed) << command;
        EXPECT_EQ(got.errorText, "Tavro is not running.") << command;
    }
}

// A script's command that fails shows the application's name once, then what went wrong: a failure
// of the command, the application going away while it runs the command, no application at all.
TEST_F(DBusTavroLinkTest, AScriptNamesTheApplicationOnceInFrontOfItsFailure) {
    standin::ScriptedResponder dialogs;
    ManualClock clock;
    // StandIn gets the real link, so the script's tell statement travels through DBusTavroLink to
    // the fake.
    standin::StandIn standIn(dialogs, m_link, clock);
    const auto runTavro = [&] {
        return standIn.run(QStringLiteral("tell application \"Tavro\" to run Tavro"));
    };

    // First case: the application answers with an error, and StandIn prefixes its text with the
    // application's name once.
    m_app.failWith = QStringLiteral("no GO today");
    const auto failed = callOffMainThread(runTavro);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->errorText.toStdString(), "Tavro got an error: no GO today");

    m_app.failWith.clear();
    // Second case: the run is held, so the caller thread blocks inside the call. The wait is for
    // two received entries because the failing case already recorded one; then the connection is
    // closed under the blocked call.
    m_app.hold = true;
    ScriptOutcome cut;
    QThread* caller = QThread::create([&] { cut = runTavro(); });
    caller->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_app.received.size() == 2; }, kWaitMs));
    m_appBus.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return caller->isFinished(); }, kWaitMs));
    delete caller;
    EXPECT_EQ(cut.status, ScriptOutcome::Status::RunFailed);
    EXPECT_EQ(cut.errorText.toStdString(), "Tavro got an error: Connection is invalid.");

    // Third case: the connection is closed, so nobody owns the name and the link's own "not
    // running" text gets the same prefix.
    const auto away = callOffMainThread(runTavro);
    ASSERT_TRUE(away);
    EXPECT_EQ(away->errorText.toStdString(), "Tavro got an error: Tavro is not running.");
}

TEST_F(DBusTavroLinkTest, AnUnknownCommandIsNotSent) {
    // quit is none of run, chase or devamp, so the link refuses it before anything reaches the
    // bus, and the fake records nothing.
    const ScriptOutcome got = send("quit", {});
    EXPECT_EQ(got.status, ScriptOutcome::Status::RunFailed);
    EXPECT_EQ(got.errorText, "unknown command quit.");
    EXPECT_TRUE(m_app.received.isEmpty());
}

} // namespace

#include "dbustavrolink_test.moc"
