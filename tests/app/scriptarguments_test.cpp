// What counts as text and as a number among the evaluated arguments, as values in-process and as
// every type the bus can carry in the commands' dictionary.
#include "app/ScriptArguments.h"
#include "platform/DBusNames.h"
#include "platform/DBusScriptingEndpoint.h"
#include "tests/platform/BusTestSupport.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusSignature>
#include <QDBusVariant>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tavro;
using namespace tavro::test;

namespace {

// One value stored under "elapsed" and what each reader must give for it: `number` is expected
// from numberArgument and `text` from textArgument, and nullopt means that reader refuses the
// type.
struct ArgumentCase {
    const char* name;
    QVariant value;
    std::optional<double> number;
    std::optional<QString> text;
};

// Lets gtest print a case by its name, so a failing row shows as "UInt64" or "Dictionary" instead
// of as the bytes of the struct.
void PrintTo(const ArgumentCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr double kInf = std::numeric_limits<double>::infinity();

// UInt64's largest value has no exact double, so it rounds up to 2^64, the expected
// 18446744073709551616.0. "TextOfDigits" stays text and is no number, and "Bytes", "Boolean" and
// the bus-only types are neither, so neither reader converts one kind into another.
const ArgumentCase kArguments[] = {
    {"Byte", QVariant::fromValue<uchar>(200), 200.0, std::nullopt},
    {"Int16", QVariant::fromValue<short>(-3), -3.0, std::nullopt},
    {"UInt16", QVariant::fromValue<ushort>(65535), 65535.0, std::nullopt},
    {"Int32", QVariant(-7), -7.0, std::nullopt},
    {"UInt32", QVariant(4000000000u), 4000000000.0, std::nullopt},
    {"Int64", QVariant(qlonglong(-1700000000123)), -1700000000123.0, std::nullopt},
    {"UInt64", QVariant(qulonglong(18446744073709551615ull)), 18446744073709551616.0, std::nullopt},
    {"Double", QVariant(1700000000.25), 1700000000.25, std::nullopt},
    {"Infinity", QVariant(kInf), kInf, std::nullopt},
    {"Boolean", QVariant(true), std::nullopt, std::nullopt},
    {"Text", QVariant(QStringLiteral("G1")), std::nullopt, QStringLiteral("G1")},
    {"TextOfDigits", QVariant(QStringLiteral("12.5")), std::nullopt, QStringLiteral("12.5")},
    {"EmptyText", QVariant(QString()), std::nullopt, QString()},
    {"ObjectPath", QVariant::fromValue(QDBusObjectPath("/G1")), std::nullopt, std::nullopt},
    {"Signature", QVariant::fromValue(QDBusSignature("s")), std::nullopt, std::nullopt},
    {"ListOfTexts", QVariant(QStringList{"G1"}), std::nullopt, std::nullopt},
    {"Bytes", QVariant(QByteArray("12")), std::nullopt, std::nullopt},
    {"VariantInAVariant", QVariant::fromValue(QDBusVariant(QVariant(0.4))), std::nullopt, std::nullopt},
    {"Dictionary", QVariant(QVariantMap{{"elapsed", 0.4}}), std::nullopt, std::nullopt},
};

class ScriptArgumentsTest : public ::testing::TestWithParam<ArgumentCase> {};

// Both readers look up the same key, so each row checks at once what it is as a number and what it
// is as text.
void expectReadAs(const QVariantMap& args, const ArgumentCase& c) {
    EXPECT_EQ(numberArgument(args, "elapsed"), c.number);
    EXPECT_EQ(textArgument(args, "elapsed"), c.text);
}

TEST_P(ScriptArgumentsTest, InProcess) {
    expectReadAs({{"elapsed", GetParam().value}}, GetParam());
}

// The same values as the bus delivers them to the application's commands.
TEST_P(ScriptArgumentsTest, OverTheBus) {
    // The call leaves from a connection of its own and reaches the endpoint on the other, as a
    // script's call would.
    BusConnection appBus;
    BusConnection scriptBus;
    TAVRO_REQUIRE_BUS(appBus);
    TAVRO_REQUIRE_BUS(scriptBus);
    std::optional<QVariantMap> received;
    // The command only records the dictionary it was handed; returning nullopt still lets the
    // caller get a ReplyMessage, which the assertions below require before the arguments are read.
    DBusScriptingEndpoint endpoint(
        [&](const QString&, const QVariantMap& args) {
            received = args;
            return std::nullopt;
        },
        appBus.get());
    QString error;
    ASSERT_TRUE(endpoint.start(&error)) << error.toStdString();

    QDBusMessage chase =
        QDBusMessage::createMethodCall(dbus::kTavroService, dbus::kTavroPath, dbus::kTavroInterface, "chase");
    chase << QVariantMap{{"elapsed", GetParam().value}};
    // The call blocks for up to kWaitMs and is made off the main thread; an empty result means no
    // reply came back from it.
    const auto reply = callOffMainThread([&] { return scriptBus.get().call(chase, QDBus::Block, kWaitMs); });
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->type(), QDBusMessage::ReplyMessage) << reply->errorMessage().toStdString();
    ASSERT_TRUE(received);
    expectReadAs(*received, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Values, ScriptArgumentsTest, ::testing::ValuesIn(kArguments),
                         [](const auto& info) { return std::string(info.param.name); });

// NaN has no row in kArguments because NaN never compares equal to itself, so EXPECT_EQ on the
// optional would fail; isnan checks it instead.
TEST(ScriptArgumentsNotANumberTest, NaNIsANumber) {
    const auto got = numberArgument({{"elapsed", std::nan("")}}, "elapsed");
    ASSERT_TRUE(got);
    EXPECT_TRUE(std::isnan(*got));
}

// Both readers give nullopt for a key that is absent, and the lookup is case-sensitive, so "cueid"
// does not find "cueId".
TEST(ScriptArgumentsMissingTest, AMissingKeyIsNeither) {
    const QVariantMap args{{"cueId", "G1"}};
    EXPECT_EQ(numberArgument(args, "elapsed"), std::nullopt);
    EXPECT_EQ(textArgument(args, "goTime"), std::nullopt);
    EXPECT_EQ(textArgument(args, "cueid"), std::nullopt); // keys are exact
}

} // namespace
