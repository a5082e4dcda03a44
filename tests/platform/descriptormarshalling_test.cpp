/*
 * Checks how ScriptDescriptor results cross the bus. Through ScriptBusFixture, answerWith sets
 * what the far side returns, and the fixture's runner fetches it over the bus. Every kind and edge
 * value must arrive equal, and a result one level deeper than dbus::kMaxDescriptorNesting must
 * fail the run while later runs still work. A RawAnswer peer registered at the QLab path sends
 * hand-built replies, built with node, listOf and recordOf, and each malformed one must come back
 * as a failed run with one fixed error text.
 */
#include "platform/DBusNames.h"
#include "platform/DescriptorMarshalling.h"
#include "tests/platform/ScriptBusFixture.h"

#include <QDBusArgument>
#include <QDBusVirtualObject>
#include <cmath>
#include <limits>

using namespace tavro;
using namespace tavro::test;
using D = ScriptDescriptor;

namespace {

// name gives the test name, and descriptor is what the far side returns and what must arrive.
struct RoundTripCase {
    const char* name;
    D descriptor;
};
void PrintTo(const RoundTripCase& c, std::ostream* os) {
    *os << c.name;
}

// Wraps integer 7 in levels lists. nested(0) is the bare integer, and nested(2) is a list holding
// a list holding 7, so its nesting is 2.
D nested(int levels) {
    D d = D::integer(7);
    for (int i = 0; i < levels; ++i)
        d = D::list({d});
    return d;
}

class DescriptorRoundTripTest : public ScriptBusFixture,
                                public ::testing::WithParamInterface<RoundTripCase> {};

// Kind, equality and record keys are checked one by one. Record keys must arrive in order and with
// repeats, as in the case with two "a" names. The NotANumber case passes only if descriptor
// equality treats two NaNs as equal.
TEST_P(DescriptorRoundTripTest, ReachesTheApplicationUnchanged) {
    const D& sent = GetParam().descriptor;
    answerWith(ScriptOutcome::succeeded(sent));
    const ScriptOutcome got = m_runner.run(QStringLiteral("return it"));
    ASSERT_EQ(got.status, ScriptOutcome::Status::Succeeded) << got.errorText.toStdString();
    EXPECT_EQ(got.result.kind(), sent.kind());
    EXPECT_TRUE(got.result == sent);
    EXPECT_EQ(got.result.recordKeys(), sent.recordKeys());
}

// Covers the extremes of each kind: both int64 limits, negative zero, the smallest subnormal, the
// largest double, infinity and NaN, text that reads as a number (which must stay text), and
// nesting exactly at the limit.
const RoundTripCase kRoundTrips[] = {
    {"None", D()},
    {"EmptyText", D::text("")},
    {"TextWithQuotesBackslashesAndLineEnds", D::text("say \"hi\" \\ back\nslash\r\tend")},
    {"TextOutsideLatin1", D::text(QString::fromUtf8("Café – 音楽 🎵"))},
    {"TextThatLooksLikeANumber", D::text("12")},
    {"IntegerZero", D::integer(0)},
    {"NegativeInteger", D::integer(-42)},
    {"LargestInteger", D::integer(std::numeric_limits<std::int64_t>::max())},
    {"SmallestInteger", D::integer(std::numeric_limits<std::int64_t>::min())},
    {"RealWithFraction", D::real(0.25)},
    {"WholeReal", D::real(12.0)},
    {"NegativeZero", D::real(-0.0)},
    {"TinyReal", D::real(5e-324)},
    {"HugeReal", D::real(1.7976931348623157e308)},
    {"Infinity", D::real(std::numeric_limits<double>::infinity())},
    {"NotANumber", D::real(std::nan(""))},
    {"True", D::boolean(true)},
    {"False", D::boolean(false)},
    {"EmptyList", D::list({})},
    {"MixedList", D::list({D::text("G1"), D::integer(3), D::real(4.5), D::boolean(true), D()})},
    {"SliceMarkers",
     D::list({D::list({D::real(4.0), D::integer(2)}), D::list({D::real(8.0), D::integer(1)})})},
    {"CuePairs", D::list({D::list({D::text("G1"), D::text("Song")}), D::list({D::text("G2"), D::text("")})})},
    {"EmptyRecord", D::record({})},
    {"Record", D::record({{"button returned", D::text("OK")}, {"text returned", D::text("5")}})},
    {"RecordWithRepeatedNameAndList",
     D::record({{"a", D::list({D::integer(1)})}, {"a", D::record({{"b", D()}})}})},
    {"DeepestThatTravels", nested(dbus::kMaxDescriptorNesting)},
};

INSTANTIATE_TEST_SUITE_P(Kinds, DescriptorRoundTripTest, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& info) { return std::string(info.param.name); });

using DescriptorMarshallingTest = ScriptBusFixture;

// One level past the limit must fail with this exact text; the second run shows the same service
// still answers afterwards.
TEST_F(DescriptorMarshallingTest, AResultTooDeepForTheBusFailsTheRunAndTheStandInKeepsServing) {
    // The bus would drop the stand-in's connection for such a message.
    answerWith(ScriptOutcome::succeeded(nested(dbus::kMaxDescriptorNesting + 1)));
    const ScriptOutcome deep = m_runner.run(QStringLiteral("deep"));
    EXPECT_EQ(deep.status, ScriptOutcome::Status::RunFailed);
    EXPECT_EQ(deep.errorText, "The result is nested too deeply to be returned.");

    answerWith(ScriptOutcome::succeeded(D::text("still here")));
    const ScriptOutcome next = m_runner.run(QStringLiteral("next"));
    ASSERT_EQ(next.status, ScriptOutcome::Status::Succeeded) << next.errorText.toStdString();
    EXPECT_EQ(next.result.stringValue(), "still here");
}

TEST(DescriptorNestingTest, CountsListAndRecordLevels) {
    // Scalars count 0, and each list or record adds one level. An empty list is 1; list, inner
    // list and record give 3, and the integer beside them adds nothing.
    EXPECT_EQ(dbus::descriptorNesting(D()), 0);
    EXPECT_EQ(dbus::descriptorNesting(D::text("x")), 0);
    EXPECT_EQ(dbus::descriptorNesting(D::list({})), 1);
    EXPECT_EQ(dbus::descriptorNesting(D::list({D::integer(1), D::list({D::record({{"k", D()}})})})), 3);
}

// A peer that answers RunScript with whatever the test built, to see that a malformed answer is a
// failed run and never a crash or a made-up result.
class RawAnswer final : public QDBusVirtualObject {
public:
    explicit RawAnswer(QList<QVariant> answer) : m_answer(std::move(answer)) {}
    QString introspect(const QString&) const override { return {}; }
    // Answers every message, whatever its member, with the stored arguments, and returns true so
    // Qt sends no error reply of its own.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        connection.send(message.createReply(m_answer));
        return true;
    }

private:
    QList<QVariant> m_answer;
};

// A node goes out as a variant holding a structure of the int kind and a variant payload.
QVariant node(int kind, const QVariant& payload) {
    QDBusArgument arg;
    arg.beginStructure();
    arg << kind << QDBusVariant(payload);
    arg.endStructure();
    return QVariant::fromValue(QDBusVariant(QVariant::fromValue(arg)));
}

// A list payload: an array of variants, each holding one node.
QVariant listOf(const QList<QVariant>& nodes) {
    QDBusArgument arg;
    arg.beginArray(QMetaType::fromType<QDBusVariant>());
    for (const QVariant& n : nodes)
        arg << n.value<QDBusVariant>();
    arg.endArray();
    return QVariant::fromValue(arg);
}

// A record payload: a structure of the names, then an array of variant nodes in the same order.
QVariant recordOf(const QStringList& keys, const QList<QVariant>& nodes) {
    QDBusArgument arg;
    arg.beginStructure();
    arg << keys;
    arg.beginArray(QMetaType::fromType<QDBusVariant>());
    for (const QVariant& n : nodes)
        arg << n.value<QDBusVariant>();
    arg.endArray();
    arg.endStructure();
    return QVariant::fromValue(arg);
}

struct MalformedCase {
    const char* name;
    // A function, so each test builds its reply fresh when it runs.
    std::function<QList<QVariant>()> answer;
};
void PrintTo(const MalformedCase& c, std::ostream* os) {
    *os << c.name;
}

class MalformedAnswerTest : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedAnswerTest, IsAFailedRun) {
    BusConnection standin;
    BusConnection client;
    TAVRO_REQUIRE_BUS(standin);
    TAVRO_REQUIRE_BUS(client);
    RawAnswer peer(GetParam().answer());
    // The object is registered before the service name is taken, so the name never points at a
    // path with nothing behind it.
    ASSERT_TRUE(standin.get().registerVirtualObject(dbus::kQLabPath, &peer));
    ASSERT_TRUE(standin.get().registerService(dbus::kQLabService));

    // The peer lives on this thread, so the call is made from another one.
    const auto outcome = callOffMainThread([&] { return DBusScriptRunner(client.get()).run("x"); });
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->status, ScriptOutcome::Status::RunFailed);
    EXPECT_EQ(outcome->errorText, "QLab got an error: its reply could not be read.");
    // Unregistered before peer, declared later, goes out of scope, so the connection no longer
    // refers to it.
    standin.get().unregisterObject(dbus::kQLabPath);
}

// Each case breaks one part of a reply laid out as status, error text and result node.
const MalformedCase kMalformed[] = {
    {"NoArguments", [] { return QList<QVariant>{}; }},
    {"StatusAsText",
     [] {
         return QList<QVariant>{QString("2"), QString(), node(dbus::kKindNone, QString())};
     }},
    {"UnknownStatus",
     [] {
         return QList<QVariant>{7, QString(), node(dbus::kKindNone, QString())};
     }},
    {"ResultNotANode",
     [] {
         return QList<QVariant>{2, QString(), QVariant::fromValue(QDBusVariant(QString("x")))};
     }},
    {"UnknownKind",
     [] {
         return QList<QVariant>{2, QString(), node(9, QString())};
     }},
    {"TextKindHoldingANumber",
     [] {
         // The right kind number with a payload of the wrong type; the payload must not be
         // converted.
         return QList<QVariant>{2, QString(), node(dbus::kKindText, 5)};
     }},
    {"IntegerKindHolding32Bits",
     [] {
         // An int is 32-bit, so an integer node carrying one is refused rather than widened.
         return QList<QVariant>{2, QString(), node(dbus::kKindInteger, 5)};
     }},
    {"ListKindHoldingText",
     [] {
         return QList<QVariant>{2, QString(), node(dbus::kKindList, QString("[]"))};
     }},
    {"ListWithABadItem",
     [] {
         // The first item is sound and the second is not; one bad item fails the whole reply.
         return QList<QVariant>{
             2, QString(),
             node(dbus::kKindList, listOf({node(dbus::kKindBoolean, true), node(dbus::kKindReal, "x")}))};
     }},
    {"RecordWithMoreNamesThanValues",
     [] {
         // Two names but one value; the names are not paired with whatever values there are.
         return QList<QVariant>{
             2, QString(), node(dbus::kKindRecord, recordOf({"a", "b"}, {node(dbus::kKindBoolean, true)}))};
     }},
};

INSTANTIATE_TEST_SUITE_P(Answers, MalformedAnswerTest, ::testing::ValuesIn(kMalformed),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
