#include "platform/DBusNames.h"
#include "qlab5-standin/DBusTavroLink.h"
#include "tests/platform/BusTestSupport.h"

#include <QDBusMetaType>
#include <QObject>
#include <QVariantMap>

using namespace tavro;
using namespace tavro::test;

namespace {

// The application's side as the stand-in sees it: the three commands, each recording what came.
class FakeApplication : public QObject {
    Q_OBJECT
public:
    struct Received {
        QString command;
        QVariantMap args;
    };
    QList<Received> received;

public slots:
    QString run(const QVariantMap& args) {
        received.append({"run", args});
        return QStringLiteral("Tavro!");
    }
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
    void TearDown() override {
        if (m_appBus.isConnected()) {
            m_appBus.get().unregisterService(dbus::kTavroService);
            m_appBus.get().unregisterObject(dbus::kTavroPath);
        }
    }

    // The fake application answers on this thread, so the link is used from another.
    ScriptOutcome send(const QString& command, const QVariantMap& args) {
        auto outcome = callOffMainThread([&] { return m_link.send(command, args); });
        return outcome ? *outcome : ScriptOutcome::runFailed("the call did not end");
    }

    BusConnection m_appBus;
    BusConnection m_standinBus;
    FakeApplication m_app;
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
    EXPECT_EQ(got.keys(), chaseArgs.keys());
    EXPECT_EQ(got["cueId"].metaType(), QMetaType::fromType<QString>());
    EXPECT_EQ(got["cueId"].toString(), "G1 \"quoted\"");
    EXPECT_EQ(got["goTime"].metaType(), QMetaType::fromType<double>());
    EXPECT_EQ(got["goTime"].toDouble(), 1700000000.123456);
    EXPECT_EQ(got["elapsed"].toDouble(), 0.4);

    EXPECT_EQ(m_app.received[1].command, "devamp");
    EXPECT_EQ(m_app.received[1].args["cueId"].metaType(), QMetaType::fromType<int>());
}

TEST_F(DBusTavroLinkTest, WithTheApplicationAwayACommandFails) {
    m_appBus.close();
    for (const char* command : {"run", "chase", "devamp"}) {
        const ScriptOutcome got = send(command, {{"cueId", "G1"}});
        EXPECT_EQ(got.status, ScriptOutcome::Status::RunFailed) << command;
        EXPECT_EQ(got.errorText, "Tavro is not running.") << command;
    }
}

TEST_F(DBusTavroLinkTest, AnUnknownCommandIsNotSent) {
    const ScriptOutcome got = send("quit", {});
    EXPECT_EQ(got.status, ScriptOutcome::Status::RunFailed);
    EXPECT_EQ(got.errorText, "Tavro got an error: unknown command quit.");
    EXPECT_TRUE(m_app.received.isEmpty());
}

} // namespace

#include "dbustavrolink_test.moc"
