// A message left open in QLab when the application quits: the bridge and its runner go at once, and
// the dialog's run, on a runner of its own, ends by itself once the operator closes the dialog.
#include "base/AppConsole.h"
#include "base/Printer.h"
#include "base/Settings.h"
#include "qlab/QLabIntegration.h"
#include "tests/platform/ScriptBusFixture.h"
#include "tests/qlab/BridgeFakes.h"

#include <QTemporaryDir>

#include <condition_variable>
#include <mutex>

using namespace tavro;
using namespace tavro::test;

namespace {

class MessageLeftOpenTest : public ScriptBusFixture {
protected:
    // QLab's dialog stays open until the operator closes it, then the script answers as for a cancel.
    void SetUp() override {
        ScriptBusFixture::SetUp();
        answerWith([this](const QString&) {
            std::unique_lock lock(m_mutex);
            m_open = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_closed; });
            return ScriptOutcome::runFailed(QStringLiteral("User canceled."));
        });
    }
    void TearDown() override {
        closeTheDialog();
        ScriptBusFixture::TearDown();
    }

    bool dialogOpen() {
        std::lock_guard lock(m_mutex);
        return m_open;
    }
    void closeTheDialog() {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
    bool m_closed = false;
};

TEST_F(MessageLeftOpenTest, TheBridgeGoesAtOnceAndTheDialogsRunEndsByItselfLater) {
    PrintCapture printed;
    {
        QTemporaryDir dir;
        Settings settings(dir.filePath(QStringLiteral("settings.ini")));
        AppConsole console;
        RecordingBroadcaster devices;
        FakeRunningApplications running;
        auto runner = std::make_unique<DBusScriptRunner>(m_clientBus.get());
        auto bridge = std::make_unique<QLabIntegration>(*runner, running, console, devices, settings);
        bridge->displayQLabMessage(
            QStringLiteral("The cue is already running. Please stop the cue and try again"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialogOpen(); }, kWaitMs));

        // Everything the message came from goes while QLab still shows it: nothing waits for the operator.
        bridge.reset();
        runner.reset();
        EXPECT_FALSE(QLabIntegration::waitForMessageDialogs(0));
    }

    closeTheDialog();
    ASSERT_TRUE(QTest::qWaitFor([] { return QLabIntegration::waitForMessageDialogs(0); }, kWaitMs));
    EXPECT_EQ(printed.lines(), QStringList{"AppleScript error from display qlab message: User canceled."});
    ASSERT_EQ(m_fake.sources().size(), 1);
    EXPECT_TRUE(
        m_fake.sources().at(0).contains("The cue is already running. Please stop the cue and try again"));
}

} // namespace
