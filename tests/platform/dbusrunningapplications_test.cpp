/*
 * Checks that DBusRunningApplications reports kQLabBundleIdentifier as running exactly while a
 * DBusScriptService on another connection owns its name. The check must give the same answer from
 * the main thread and from a worker. Near-miss identifiers must never count, and a connection that
 * reached no bus must report nothing running.
 */
#include "platform/DBusRunningApplications.h"
#include "tests/platform/ScriptBusFixture.h"

using namespace tavro;
using namespace tavro::test;

namespace {

// Identifiers close to kQLabBundleIdentifier that differ in case, in a digit, by a trailing space
// or a missing dot, plus an unrelated identifier and an empty one; none may count as running.
const char* const kOtherIdentifiers[] = {"com.figure53.QLab.4", "com.figure53.qlab.5", "com.figure53.QLab.5 ",
                                         "com.figure53.QLab5",  "app.tavro.Tavro",     ""};

TEST(DBusRunningApplicationsTest, QLabRunsExactlyWhileTheStandInOwnsItsName) {
    BusConnection app;
    BusConnection standin;
    TAVRO_REQUIRE_BUS(app);
    TAVRO_REQUIRE_BUS(standin);
    DBusRunningApplications running(app.get());
    EXPECT_FALSE(running.isRunning(kQLabBundleIdentifier));

    FakeScriptRunner runner([](const QString&) { return ScriptOutcome::succeeded({}); });
    DBusScriptService service(runner, standin.get());
    ASSERT_TRUE(service.start(nullptr));
    EXPECT_TRUE(running.isRunning(kQLabBundleIdentifier));
    // The check runs on a background thread in the application.
    EXPECT_EQ(callOffMainThread([&] { return running.isRunning(kQLabBundleIdentifier); }), true);
    for (const char* other : kOtherIdentifiers)
        EXPECT_FALSE(running.isRunning(QString::fromUtf8(other))) << other;

    // Stopping and then starting again shows the answer follows the name each time rather than
    // being remembered from the first check.
    service.stop();
    EXPECT_FALSE(running.isRunning(kQLabBundleIdentifier));
    ASSERT_TRUE(service.start(nullptr));
    EXPECT_TRUE(running.isRunning(kQLabBundleIdentifier));
}

TEST(DBusRunningApplicationsTest, NothingRunsWithoutABus) {
    // A bus address at a path that does not exist, so the connection never connects; the named
    // connection is removed at the end so it does not linger for later tests.
    const QDBusConnection nowhere = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/tavro-test-bus"), "nowhere-apps");
    ASSERT_FALSE(nowhere.isConnected());
    EXPECT_FALSE(DBusRunningApplications(nowhere).isRunning(kQLabBundleIdentifier));
    QDBusConnection::disconnectFromBus("nowhere-apps");
}

} // namespace
