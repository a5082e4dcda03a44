// The application's scripting commands on the session bus, as the stand-in's Script cues reach them.
#include "platform/DBusNames.h"
#include "platform/DBusScriptRunner.h"
#include "platform/DBusScriptingEndpoint.h"
#include "qlab5-standin/DBusScriptService.h"
#include "qlab5-standin/DBusTavroLink.h"
#include "tests/platform/BusTestSupport.h"
#include "tests/platform/FakeScriptRunner.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QThread>
#include <gmock/gmock.h>

#include <stdexcept>

using namespace tavro;
using namespace tavro::test;

namespace {

// One command as it reached perform, with whether it ran on the application's main thread.
struct Performed {
    QString command;
    QVariantMap args;
    bool onMainThread = false;
};

// The endpoint owns dbus::kTavroService on m_appBus, while m_link and raw calls go out on
// m_standinBus, as from another process.
class DBusScriptingEndpointTest : public ::testing::Test {
protected:
    void SetUp() override {
        TAVRO_REQUIRE_BUS(m_appBus);
        TAVRO_REQUIRE_BUS(m_standinBus);
        // If something else already owns the name, start would fail, or commands would reach that
        // other owner instead of this endpoint.
        ASSERT_FALSE(nameHasOwner(m_standinBus.get(), dbus::kTavroService))
            << "another Tavro runs on this bus";
        m_endpoint = std::make_unique<DBusScriptingEndpoint>(
            [this](const QString& command, const QVariantMap& args) { return perform(command, args); },
            m_appBus.get());
        QString error;
        ASSERT_TRUE(m_endpoint->start(&error)) << error.toStdString();
    }

    // As the application does: run answers a text, the others nothing.
    std::optional<QString> perform(const QString& command, const QVariantMap& args) {
        // The command is recorded before onPerform runs, so a command whose hook throws is still
        // listed.
        m_performed.append({command, args, QThread::currentThread() == qApp->thread()});
        if (onPerform)
            onPerform(command);
        if (command == QLatin1String("run"))
            return QStringLiteral("Tavro!");
        return std::nullopt;
    }

    // As a Script cue in the stand-in sends it; the endpoint answers on this thread.
    ScriptOutcome send(const QString& command, const QVariantMap& args) {
        // If the call has not ended within kWaitMs, a RunFailed outcome with its own text stands
        // in for it, so the test's status checks fail with a readable message.
        auto outcome = callOffMainThread([&] { return m_link.send(command, args); });
        return outcome ? *outcome : ScriptOutcome::runFailed("the call did not end");
    }

    // A raw call made off the main thread, so the endpoint can answer on the main thread
    // meanwhile. A timeout yields a default QDBusMessage, whose type is neither a reply nor an
    // error.
    QDBusMessage call(QDBusMessage message) {
        auto reply =
            callOffMainThread([&] { return m_standinBus.get().call(message, QDBus::Block, kWaitMs); });
        return reply ? *reply : QDBusMessage();
    }

    // A method call to the endpoint's service and path, with the interface left for the test to
    // vary.
    static QDBusMessage commandCall(const QString& member, const QString& interface = dbus::kTavroInterface) {
        return QDBusMessage::createMethodCall(dbus::kTavroService, dbus::kTavroPath, interface, member);
    }

    BusConnection m_appBus;
    BusConnection m_standinBus;
    QList<Performed> m_performed;
    std::function<void(const QString&)> onPerform;
    std::unique_ptr<DBusScriptingEndpoint> m_endpoint;
    DBusTavroLink m_link{m_standinBus.get()};
};

TEST_F(DBusScriptingEndpointTest, EachCommandIsPerformedOnTheMainThreadAndAnswersAsDeclared) {
    const ScriptOutcome ran = send("run", {});
    ASSERT_EQ(ran.status, ScriptOutcome::Status::Succeeded) << ran.errorText.toStdString();
    EXPECT_EQ(ran.result.stringValue(), "Tavro!");

    // The type of goTime is checked apart from its value, so the number must arrive as a double
    // and not merely compare equal.
    const QVariantMap chaseArgs{{"cueId", "G1"}, {"goTime", 1700000000.25}, {"elapsed", 0.4}};
    const ScriptOutcome chased = send("chase", chaseArgs);
    ASSERT_EQ(chased.status, ScriptOutcome::Status::Succeeded) << chased.errorText.toStdString();
    EXPECT_EQ(chased.result.kind(), ScriptDescriptor::Kind::None);

    const ScriptOutcome devamped = send("devamp", {{"cueId", "G1"}});
    ASSERT_EQ(devamped.status, ScriptOutcome::Status::Succeeded) << devamped.errorText.toStdString();
    EXPECT_EQ(devamped.result.kind(), ScriptDescriptor::Kind::None);

    ASSERT_EQ(m_performed.size(), 3);
    EXPECT_EQ(m_performed[0].command, "run");
    EXPECT_TRUE(m_performed[0].args.isEmpty());
    EXPECT_EQ(m_performed[1].command, "chase");
    EXPECT_EQ(m_performed[1].args, chaseArgs);
    EXPECT_EQ(m_performed[1].args["goTime"].metaType(), QMetaType::fromType<double>());
    EXPECT_EQ(m_performed[2].command, "devamp");
    for (const Performed& p : m_performed)
        EXPECT_TRUE(p.onMainThread) << p.command.toStdString();
}

// The GO asks QLab from the main thread and waits there; a command that QLab sends meanwhile waits
// its turn instead of cutting in, and the GO's own call to QLab still gets its answer.
TEST_F(DBusScriptingEndpointTest, ACommandThatWaitsForQLabHoldsTheNextUntilItEnds) {
    // The stand-in: while it answers the GO's script, its chase cue fires.
    BusConnection chaseBus;
    FakeScriptRunner qlab([&](const QString& source) {
        QDBusMessage chase = commandCall("chase");
        chase << QVariantMap{{"cueId", "G1"}};
        chaseBus.get().asyncCall(chase);
        // The bus routes one connection's messages in order: once it has answered this, the chase
        // is on its way to the application ahead of this script's answer.
        chaseBus.get().call(QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                           "org.freedesktop.DBus", "GetId"));
        // Echoes the source back, so goAnswer shows that the GO's own call got its answer.
        return ScriptOutcome::succeeded(ScriptDescriptor::text(source));
    });
    DBusScriptService standin(qlab, m_standinBus.get());
    ASSERT_TRUE(standin.start(nullptr));
    DBusScriptRunner runner(m_appBus.get());

    QStringList events;
    ScriptOutcome goAnswer;
    onPerform = [&](const QString& command) {
        events << command;
        if (command == QLatin1String("run")) {
            goAnswer = runner.run("files and start bar");
            events << "run ends";
        }
    };
    const ScriptOutcome ran = send("run", {});
    EXPECT_EQ(ran.result.stringValue(), "Tavro!");
    EXPECT_EQ(goAnswer.result.stringValue(), "files and start bar");
    // The chase is performed only after "run" has ended, which can be after send returns, so the
    // test turns the event loop until all three events are in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.size() == 3; }, kWaitMs))
        << events.join(", ").toStdString();
    EXPECT_EQ(events, QStringList({"run", "run ends", "chase"}));
}

TEST_F(DBusScriptingEndpointTest, ASecondTavroCannotTakeTheNameAndTheFirstServesOn) {
    BusConnection otherBus;
    // A second endpoint on a connection of its own, whose handler performs nothing.
    DBusScriptingEndpoint second([](const QString&, const QVariantMap&) { return std::nullopt; },
                                 otherBus.get());
    QString error;
    EXPECT_FALSE(second.start(&error));
    EXPECT_EQ(error, "the bus name app.tavro.Tavro is already taken (is Tavro already running?)");
    EXPECT_EQ(send("run", {}).result.stringValue(), "Tavro!");
}

TEST_F(DBusScriptingEndpointTest, StoppedItReleasesTheNameAndCommandsFindNoTavro) {
    // Once stopped, no one owns the name, so the command never reaches perform and the sender
    // reports the application as not running.
    m_endpoint->stop();
    EXPECT_FALSE(nameHasOwner(m_standinBus.get(), dbus::kTavroService));
    const ScriptOutcome got = send("run", {});
    EXPECT_EQ(got.status, ScriptOutcome::Status::RunFailed);
    EXPECT_EQ(got.errorText, "Tavro is not running.");
    EXPECT_TRUE(m_performed.isEmpty());

    // And it can serve again.
    ASSERT_TRUE(m_endpoint->start(nullptr));
    EXPECT_EQ(send("run", {}).result.stringValue(), "Tavro!");
}

// One raw call as it is sent, and the error the endpoint must answer with.
struct RawCallCase {
    const char* name;
    const char* member;
    const char* interface;
    QVariantList arguments;
    QDBusError::ErrorType error; // NoError: performed with no arguments
};

void PrintTo(const RawCallCase& c, std::ostream* os) {
    *os << c.name;
}

class DBusScriptingEndpointRawCallTest : public DBusScriptingEndpointTest,
                                         public ::testing::WithParamInterface<RawCallCase> {};

// Builds messages directly, which allows shapes m_link never sends: a missing or wrong interface,
// a text where a dictionary belongs, and extra arguments.
TEST_P(DBusScriptingEndpointRawCallTest, OnlyTheThreeCommandsWithADictionaryOrNothingArePerformed) {
    const RawCallCase& c = GetParam();
    QDBusMessage message = commandCall(c.member, c.interface);
    message.setArguments(c.arguments);
    const QDBusMessage reply = call(message);
    // A command sent with no arguments is still performed once, with an empty dictionary as its
    // arguments.
    if (c.error == QDBusError::NoError) {
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        ASSERT_EQ(m_performed.size(), 1);
        EXPECT_EQ(m_performed[0].command, c.member);
        EXPECT_TRUE(m_performed[0].args.isEmpty());
    } else {
        ASSERT_EQ(reply.type(), QDBusMessage::ErrorMessage);
        EXPECT_EQ(QDBusError(reply).type(), c.error) << reply.errorMessage().toStdString();
        EXPECT_TRUE(m_performed.isEmpty());
    }
}

// An empty interface is still served. Activate is answered only on the application interface, and
// only with a dictionary of platform data. Open is not served at all, and a dictionary followed by
// anything more is rejected.
const RawCallCase kRawCalls[] = {
    {"ChaseWithoutArguments", "chase", dbus::kTavroInterface, {}, QDBusError::NoError},
    {"RunWithoutInterface", "run", "", {}, QDBusError::NoError},
    {"UnknownCommand", "quit", dbus::kTavroInterface, {}, QDBusError::UnknownMethod},
    {"OtherInterface", "run", "app.tavro.Other", {}, QDBusError::UnknownMethod},
    {"ATextInsteadOfADictionary",
     "chase",
     dbus::kTavroInterface,
     {QStringLiteral("G1")},
     QDBusError::InvalidArgs},
    {"ActivateWithoutPlatformData", "Activate", dbus::kApplicationInterface, {}, QDBusError::InvalidArgs},
    {"ActivateOfTheScriptingInterface",
     "Activate",
     dbus::kTavroInterface,
     {QVariantMap()},
     QDBusError::UnknownMethod},
    {"OpenIsNotServed",
     "Open",
     dbus::kApplicationInterface,
     {QStringList(), QVariantMap()},
     QDBusError::UnknownMethod},
    {"ADictionaryAndMore",
     "devamp",
     dbus::kTavroInterface,
     {QVariantMap{{"cueId", "G1"}}, 1},
     QDBusError::InvalidArgs},
};

// A second Tavro, opened while this one runs, asks it to show its window before it leaves.
TEST_F(DBusScriptingEndpointTest, ActivateFromASecondTavroBringsUpTheWindowOnTheMainThread) {
    QList<bool> activations;
    // Each activation records whether it ran on the main thread; more than one entry would mean a
    // double activation.
    m_endpoint->setActivateHandler([&] { activations.append(QThread::currentThread() == qApp->thread()); });
    BusConnection secondTavro;
    // Called from a worker, because the endpoint runs its handler on the main thread, which must
    // keep its event loop turning meanwhile.
    EXPECT_EQ(callOffMainThread([&] { return activateRunningTavro(secondTavro.get()); }), true);
    EXPECT_EQ(activations, QList<bool>{true});
    // Activate is no scripting command, so perform is never reached.
    EXPECT_TRUE(m_performed.isEmpty());

    // With no Tavro on the bus there is no one to ask.
    m_endpoint->stop();
    // With the name released, activateRunningTavro answers false and the handler is not called
    // again.
    EXPECT_EQ(callOffMainThread([&] { return activateRunningTavro(secondTavro.get()); }), false);
    EXPECT_EQ(activations.size(), 1);
}

TEST_F(DBusScriptingEndpointTest, ActivateBeforeThereIsAWindowToShowIsStillAnswered) {
    BusConnection secondTavro;
    // No activate handler is set here, yet the call is still answered true.
    EXPECT_EQ(callOffMainThread([&] { return activateRunningTavro(secondTavro.get()); }), true);
    EXPECT_TRUE(m_performed.isEmpty());
}

// Each case is named by its own name field.
INSTANTIATE_TEST_SUITE_P(Calls, DBusScriptingEndpointRawCallTest, ::testing::ValuesIn(kRawCalls),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DBusScriptingEndpointTest, ACommandThatFailsStillAnswersItsCaller) {
    // The exception leaves perform, and its text comes back to the sender as the run's error.
    onPerform = [](const QString&) { throw std::runtime_error("no GO today"); };
    const ScriptOutcome got = send("run", {});
    EXPECT_EQ(got.status, ScriptOutcome::Status::RunFailed);
    // The stand-in's script puts "Tavro got an error: " in front.
    EXPECT_EQ(got.errorText, "no GO today");
    // Once the hook is cleared, the next command succeeds, which shows the endpoint keeps serving
    // after a throw.
    onPerform = nullptr;
    EXPECT_EQ(send("run", {}).result.stringValue(), "Tavro!");
}

} // namespace
