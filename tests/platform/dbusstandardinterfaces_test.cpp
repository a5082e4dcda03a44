// What the desktop's bus tools (busctl, gdbus, d-feet, python-dbus) ask of any object before they
// call it: its description and Ping, asked of the application's scripting object and of the
// stand-in's script object; and what neither serves stays refused.
#include "platform/DBusNamedObject.h"
#include "platform/DBusNames.h"
#include "platform/DBusScriptingEndpoint.h"
#include "qlab5-standin/DBusScriptService.h"
#include "tests/platform/BusTestSupport.h"
#include "tests/platform/FakeScriptRunner.h"

#include <QDBusError>
#include <QDBusVariant>
#include <QMap>
#include <QXmlStreamReader>
#include <variant>

using namespace tavro;
using namespace tavro::test;

namespace {

// interface -> method -> its in and out signatures, each argument's type in order.
using Signatures = QPair<QString, QString>;
using Description = QMap<QString, QMap<QString, Signatures>>;

// The two standard interfaces every served object must describe, as interface to method to (in,
// out) signatures: Introspect takes nothing and returns one string, Ping takes and returns
// nothing, and GetMachineId returns one string.
const Description kStandard{
    {"org.freedesktop.DBus.Introspectable", {{"Introspect", {"", "s"}}}},
    {"org.freedesktop.DBus.Peer", {{"Ping", {"", ""}}, {"GetMachineId", {"", "s"}}}},
};

// The description arrives by value, so kStandard is never changed; an interface named in both maps
// takes its methods from more alone, since QMap::insert replaces a shared key's value rather than
// merging the inner maps.
Description with(Description description, const Description& more) {
    description.insert(more);
    return description;
}

// One parameter of the suite: name gives the test name and the printed value, service and path say
// where the object is called, and description is the whole expected Introspect result.
struct BusObject {
    const char* name;
    const char* service;
    const char* path;
    Description description;
};

// Lets gtest print a parameter by its name instead of the raw bytes of the struct.
void PrintTo(const BusObject& o, std::ostream* os) {
    *os << o.name;
}

// Two objects, each expected to describe kStandard plus its own interfaces: Tavro serves its
// scripting methods and Activate, and StandIn serves RunScript, which takes one string and answers
// with an int, a string and a variant.
const BusObject kObjects[] = {
    {"Tavro", dbus::kTavroService, dbus::kTavroPath,
     with(kStandard, {{"app.tavro.Tavro.Scripting",
                       {{"run", {"a{sv}", "s"}}, {"chase", {"a{sv}", ""}}, {"devamp", {"a{sv}", ""}}}},
                      {"org.freedesktop.Application", {{"Activate", {"a{sv}", ""}}}}})},
    {"StandIn", dbus::kQLabService, dbus::kQLabPath,
     with(kStandard, {{"com.figure53.QLab5.Scripting", {{"RunScript", {"s", "isv"}}}}})},
};

// What an Introspect answer describes, or why it could not be read.
std::variant<Description, QString> readDescription(const QString& xml) {
    // interface and method keep the names of the last interface and method opened, so each arg is
    // counted under the method most recently opened; end elements are not tracked.
    Description description;
    QXmlStreamReader reader(xml);
    QString interface;
    QString method;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const auto attributes = reader.attributes();
            if (reader.name() == QLatin1String("interface")) {
                interface = attributes.value("name").toString();
                // Creates the entry even when no method follows, so an interface without methods
                // still takes part in the comparison.
                description[interface];
            } else if (reader.name() == QLatin1String("method")) {
                method = attributes.value("name").toString();
                // Likewise a method without args is kept with empty signatures; Ping reads as {"",
                // ""}.
                description[interface][method];
            } else if (reader.name() == QLatin1String("arg")) {
                // Each arg appends its type to the out signature if its direction is "out",
                // otherwise to the in signature. For example, one in arg of type s and out args i,
                // s, v give {"s", "isv"}.
                Signatures& signatures = description[interface][method];
                (attributes.value("direction") == QLatin1String("out") ? signatures.second
                                                                       : signatures.first) +=
                    attributes.value("type").toString();
            }
        }
    }
    // On a parse error the partly read description is dropped, and the reader's message with its
    // line is returned instead.
    if (reader.hasError())
        return QStringLiteral("%1 at line %2").arg(reader.errorString()).arg(reader.lineNumber());
    return description;
}

// Arguments of the given types, each its empty value.
QVariantList argumentsFor(const QString& signature) {
    // Only "a{sv}" and "s" are understood. "a{sv}" is matched as a whole token first, so its inner
    // 's' is never read as a string. "a{sv}" gives one empty map, "s" one empty string, and "" no
    // arguments.
    QVariantList arguments;
    for (qsizetype at = 0; at < signature.size();) {
        if (signature.mid(at).startsWith(QLatin1String("a{sv}"))) {
            arguments << QVariantMap();
            at += 5;
        } else if (signature[at] == QLatin1Char('s')) {
            arguments << QString();
            ++at;
        } else {
            // Any other type records a non-fatal failure and returns the arguments built so far,
            // so the call then goes out short and is likely refused.
            ADD_FAILURE() << "no test value for " << signature.toStdString();
            return arguments;
        }
    }
    return arguments;
}

// Each server has its own connection and the client a third, so every call travels over the bus
// instead of staying inside one connection.
class DBusStandardInterfacesTest : public ::testing::TestWithParam<BusObject> {
protected:
    void SetUp() override {
        TAVRO_REQUIRE_BUS(m_tavroBus);
        TAVRO_REQUIRE_BUS(m_standinBus);
        TAVRO_REQUIRE_BUS(m_client);
        // start fails while another process holds the well-known name, and the test stops there.
        ASSERT_TRUE(m_tavro.start(nullptr)) << "another Tavro runs on this bus";
        ASSERT_TRUE(m_standin.start(nullptr)) << "another stand-in runs on this bus";
    }

    // The Tavro object answers on this (the main) thread: the call is made from another.
    QDBusMessage call(const QString& interface, const QString& member, const QVariantList& arguments = {}) {
        // An empty interface leaves the call addressed to no interface, which the no-interface
        // cases rely on.
        QDBusMessage message =
            QDBusMessage::createMethodCall(GetParam().service, GetParam().path, interface, member);
        message.setArguments(arguments);
        // Blocks for at most kWaitMs on a worker thread while this thread stays free to answer for
        // the Tavro object.
        auto reply = callOffMainThread([&] { return m_client.get().call(message, QDBus::Block, kWaitMs); });
        // With no reply, the result is a default message of type Invalid, so the callers' type
        // assertions fail instead of reading a missing reply.
        return reply ? *reply : QDBusMessage();
    }

    BusConnection m_tavroBus;
    BusConnection m_standinBus;
    BusConnection m_client;
    // Declared after m_tavroBus, which it uses, so that connection is built first. Only "run"
    // answers with text, matching the "s" expected as its out signature; every other command gets
    // nullopt.
    DBusScriptingEndpoint m_tavro{[](const QString& command, const QVariantMap&) -> std::optional<QString> {
                                      if (command == QLatin1String("run"))
                                          return QStringLiteral("Tavro!");
                                      return std::nullopt;
                                  },
                                  m_tavroBus.get()};
    // Every script succeeds with an empty result, so RunScript always has a reply to return.
    // m_runner is declared before m_standin, which holds it.
    FakeScriptRunner m_runner{[](const QString&) { return ScriptOutcome::succeeded({}); }};
    DBusScriptService m_standin{m_runner, m_standinBus.get()};
};

TEST_P(DBusStandardInterfacesTest, IntrospectDescribesEveryInterfaceItServesAndNoOther) {
    // Asked once through the Introspectable interface and once with no interface; both answers
    // must give the same description.
    for (const QString& interface : {QStringLiteral("org.freedesktop.DBus.Introspectable"), QString()}) {
        const QDBusMessage reply = call(interface, "Introspect");
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        ASSERT_EQ(reply.signature(), "s");
        const QString xml = reply.arguments().first().toString();
        EXPECT_TRUE(xml.startsWith(
            R"(<!DOCTYPE node PUBLIC "-//freedesktop//DTD D-BUS Object Introspection 1.0//EN")"))
            << xml.toStdString();
        const auto description = readDescription(xml);
        ASSERT_TRUE(std::holds_alternative<Description>(description))
            << std::get<QString>(description).toStdString();
        // Whole-map equality, so an extra interface or method, a missing one, or a changed
        // signature all fail.
        EXPECT_EQ(std::get<Description>(description), GetParam().description) << xml.toStdString();
    }
}

// busctl and d-feet call what the description promises, with its argument types; a call may leave
// out the interface when no other interface of the object has a method of that name.
TEST_P(DBusStandardInterfacesTest, EveryMethodDescribedAnswersWithTheDescribedResult) {
    // Every method is called twice, once with its interface and once without. No method name
    // repeats across the interfaces of either object, so the unnamed calls can always be resolved.
    for (const bool named : {true, false}) {
        for (auto interface = GetParam().description.cbegin(); interface != GetParam().description.cend();
             ++interface) {
            for (auto method = interface->cbegin(); method != interface->cend(); ++method) {
                const QString what = (named ? interface.key() : QStringLiteral("(no interface)")) +
                                     QLatin1Char('.') + method.key();
                // The arguments come from the described in-signature, so each call is made exactly
                // as the description says it should be.
                const QDBusMessage reply =
                    call(named ? interface.key() : QString(), method.key(), argumentsFor(method->first));
                ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage)
                    << what.toStdString() << ": " << reply.errorMessage().toStdString();
                EXPECT_EQ(reply.signature(), method->second) << what.toStdString();
            }
        }
        // GetMachineId is also checked for its value, which must equal this machine's id, both
        // with and without the interface.
        const QDBusMessage machine =
            call(named ? QStringLiteral("org.freedesktop.DBus.Peer") : QString(), "GetMachineId");
        ASSERT_EQ(machine.arguments().size(), 1);
        EXPECT_EQ(machine.arguments().first().toString(),
                  QString::fromLatin1(QDBusConnection::localMachineId()))
            << (named ? "named" : "no interface");
    }
}

// Each call here must come back as an error of the listed type. An unknown member gives
// UnknownMethod, while a known member with wrong arguments (Introspect or Ping with a string)
// gives InvalidArgs. Introspect under an unserved interface is still unknown.
TEST_P(DBusStandardInterfacesTest, MembersOfAnyOtherInterfaceAreStillRefused) {
    const struct {
        const char* interface;
        const char* member;
        QVariantList arguments;
        QDBusError::ErrorType error;
    } refused[] = {
        {"org.freedesktop.DBus.Properties",
         "GetAll",
         {QStringLiteral("app.tavro.Tavro.Scripting")},
         QDBusError::UnknownMethod},
        {"org.freedesktop.DBus.Properties",
         "Get",
         {QStringLiteral("x"), QStringLiteral("y")},
         QDBusError::UnknownMethod},
        {"org.freedesktop.DBus.ObjectManager", "GetManagedObjects", {}, QDBusError::UnknownMethod},
        {"org.freedesktop.Application", "Open", {QStringList(), QVariantMap()}, QDBusError::UnknownMethod},
        {"org.freedesktop.Application",
         "ActivateAction",
         {QStringLiteral("quit"), QVariantList(), QVariantMap()},
         QDBusError::UnknownMethod},
        {"org.freedesktop.DBus.Introspectable", "Describe", {}, QDBusError::UnknownMethod},
        {"org.freedesktop.DBus.Introspectable", "Introspect", {QStringLiteral("/")}, QDBusError::InvalidArgs},
        {"app.tavro.Other", "Introspect", {}, QDBusError::UnknownMethod},
        // Without an interface, a member that none of the object's interfaces has.
        {"", "GetAll", {QStringLiteral("app.tavro.Tavro.Scripting")}, QDBusError::UnknownMethod},
        {"", "Open", {QStringList(), QVariantMap()}, QDBusError::UnknownMethod},
        {"", "Describe", {}, QDBusError::UnknownMethod},
        {"", "Ping", {QStringLiteral("x")}, QDBusError::InvalidArgs},
    };
    // The ASSERT stops at the first call that is answered instead of refused.
    for (const auto& c : refused) {
        const QDBusMessage reply = call(c.interface, c.member, c.arguments);
        ASSERT_EQ(reply.type(), QDBusMessage::ErrorMessage) << c.interface << "." << c.member;
        EXPECT_EQ(QDBusError(reply).type(), c.error)
            << c.interface << "." << c.member << ": " << reply.errorMessage().toStdString();
    }
}

// Tests are named by the parameter's name, for example Objects/DBusStandardInterfacesTest.…/Tavro.
INSTANTIATE_TEST_SUITE_P(Objects, DBusStandardInterfacesTest, ::testing::ValuesIn(kObjects),
                         [](const auto& info) { return std::string(info.param.name); });

// Which interface a call that names none addresses, read from a description in which one name
// belongs to two interfaces.
TEST(DBusAddressedInterfaceTest, AMemberWithoutInterfaceIsTheOneInterfaceThatHasIt) {
    // The object's own interfaces only, with no node element: A and B share Reset, and B's Ping
    // clashes with Peer's. As the cases show, Introspectable and Peer are counted alongside these.
    const char* const own = R"(  <interface name="app.tavro.A">
    <method name="Reset"/>
    <method name="Load"><arg name="at" type="d" direction="in"/></method>
  </interface>
  <interface name="app.tavro.B">
    <method name="Reset"/>
    <method name="Ping"/>
  </interface>
)";
    // An empty addressed value means no single interface has the member, whether because none has
    // it or because two do.
    const struct {
        const char* interface;
        const char* member;
        const char* addressed;
    } cases[] = {
        {"", "Load", "app.tavro.A"},
        {"", "Introspect", "org.freedesktop.DBus.Introspectable"},
        {"", "GetMachineId", "org.freedesktop.DBus.Peer"},
        {"", "Reset", ""}, // two interfaces have it
        {"", "Ping", ""},  // so does one of the object's own
        {"", "Unknown", ""},
        {"", "load", ""}, // names are compared as written
        {"app.tavro.B", "Reset", "app.tavro.B"},
        {"app.tavro.C", "Load", "app.tavro.C"}, // a named interface stands, served or not
    };
    // Service and path are the same in every case, so only the interface and member vary.
    for (const auto& c : cases) {
        const QDBusMessage call =
            QDBusMessage::createMethodCall(QStringLiteral("app.tavro.Test"), QStringLiteral("/"),
                                           QString::fromLatin1(c.interface), QString::fromLatin1(c.member));
        EXPECT_EQ(addressedInterface(call, own), QString::fromLatin1(c.addressed))
            << c.interface << "." << c.member;
    }
}

} // namespace
