// The stand-in's script service on the session bus, as a second stand-in and the application meet it.
#include "platform/DBusScriptRunner.h"
#include "qlab5-standin/DBusScriptService.h"
#include "tests/platform/BusTestSupport.h"
#include "tests/platform/FakeScriptRunner.h"

using namespace tavro;
using namespace tavro::test;

namespace {

TEST(DBusScriptServiceTest, ASecondStandInCannotTakeTheName) {
    BusConnection first;
    BusConnection second;
    TAVRO_REQUIRE_BUS(first);
    TAVRO_REQUIRE_BUS(second);
    FakeScriptRunner runner([](const QString&) { return ScriptOutcome::succeeded({}); });
    DBusScriptService one(runner, first.get());
    DBusScriptService two(runner, second.get());
    ASSERT_TRUE(one.start(nullptr));
    QString error;
    EXPECT_FALSE(two.start(&error));
    EXPECT_EQ(error,
              "the bus name com.figure53.QLab5 is already taken (is another QLab 5 stand-in running?)");

    // The first keeps serving.
    BusConnection client;
    EXPECT_EQ(DBusScriptRunner(client.get()).run("x").status, ScriptOutcome::Status::Succeeded);
}

} // namespace
