// The counter click against the in-process QLab stand-in: with a workspace open, QLab asks for the
// bar, starts the selected music cue there and the count follows in the window.
#include "ui/ContentView.h"

#include "base/AppConsole.h"
#include "base/Printer.h"
#include "base/Settings.h"
#include "engine/BarCounterManager.h"
#include "engine/BeatProgressModel.h"
#include "engine/PlaybackList.h"
#include "qlab/QLabIntegration.h"
#include "remote/TCPServer.h"
#include "tests/engine/midi_builder.h"
#include "tests/qlab/BridgeFakes.h"
#include "tests/remote/support/ServerTestSupport.h"
#include "tests/standin/StandInHarness.h"
#include "ui/CounterButton.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tavro;
using standin::okReply;
using namespace tavro::test;

namespace {

// The selected Group G1 holds a MIDI File cue of 40 bars at 120 in 4/4; with the Tavro cue or not.
const char* kShow = R"({ "workspaces": [ { "name": "Show", "selected": ["G1"],
  "cueLists": [ { "name": "Main", "uniqueID": "L1", "cues": [
    { "uniqueID": "G1", "number": "1", "name": "Opening", "type": "Group", "cues": [
        { "uniqueID": "M1", "type": "MIDI File", "fileTarget": "opening.mid", "notes": "", "duration": 80.0 },
        { "uniqueID": "A1", "type": "Audio", "duration": 80.0 } ] } %1 ] } ] } ] })";
// Substituted for kShow's %1 as a further cue of the list "Main" after G1, hence its leading
// comma; the empty string leaves it out.
const char* kTavroCue = R"(, { "uniqueID": "X1", "number": "Tavro", "name": "Tavro", "type": "Script",
      "scriptSource": "tell application \"Tavro\" to run Tavro" })";

Bytes fortyBars() {
    Track track;
    // The note ends at tick 480 * 4 * 40 - 1 = 76799, the last tick of bar 40 at 480 ticks per
    // quarter and four quarters per bar, so the file spans 40 bars.
    track.tempo(0, kTempo120).timeSignature(0, 4, 2).note(480u * 4 * 40 - 1).endOfTrack();
    return midiFile(480, {track}, 0);
}

struct WorkspaceCase {
    const char* label;
    bool withTavroCue;
};

class CounterGoTest : public ::testing::TestWithParam<WorkspaceCase> {
protected:
    // Writes the MIDI file under the name the cue's fileTarget gives, then loads the workspace
    // with the temporary directory as its base path; either failing stops the test.
    void SetUp() override {
        QFile file(m_dir.filePath(QStringLiteral("opening.mid")));
        const Bytes bytes = fortyBars();
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        file.close();
        QString error;
        const QString json = QString::fromUtf8(kShow).arg(GetParam().withTavroCue ? kTavroCue : "");
        ASSERT_TRUE(m_standIn.loadWorkspaceJson(json.toUtf8(), m_dir.path(), &error)) << error.toStdString();
    }

    // A default-constructed row when no cue has that uniqueID, so the expectations on it fail
    // instead of crashing.
    standin::StandIn::CueRow row(const QString& uniqueID) const {
        for (const auto& r : m_standIn.cueRows())
            if (r.uniqueID == uniqueID)
                return r;
        return {};
    }

    QTemporaryDir m_dir;
    Settings m_settings{m_dir.filePath(QStringLiteral("settings.ini"))};
    ManualClock m_clock;
    standin::ScriptedResponder m_dialogs;
    standin::FakeTavroLink m_tavro;
    standin::StandIn m_standIn{m_dialogs, m_tavro, m_clock};
    FakeRunningApplications m_running;
    AppConsole m_console;
    RecordingBroadcaster m_devices;
    PrintCapture m_printed;
    QLabIntegration m_qlab{m_standIn, m_running, m_console, m_devices, m_settings};
    TCPServer m_server{m_settings, m_console, [] { return InterfaceInfoList{}; }, tavro::testing::freePort(),
                       std::make_unique<tavro::testing::RecordingPublisher>()};
    EngineState m_state;
    BeatProgressModel m_progress;
    BarCounterManager m_manager{m_state,    m_progress, m_devices,
                                m_settings, m_clock,    [](const QString&) { return true; }};
    ContentView m_view{MainViewServices{m_manager, m_progress, m_qlab, m_server, m_console, m_settings,
                                        GoContext{m_state, m_qlab, m_progress, m_devices, m_clock},
                                        [] { return InterfaceInfoList{}; }}};
};

TEST_P(CounterGoTest, QLabAsksForTheBarFromTheLastOneTriggeredAndStartsTheCue) {
    m_view.show();
    m_dialogs.push(okReply(QStringLiteral("9")));
    m_view.counterButton()->click();

    ASSERT_EQ(m_dialogs.requests().size(), 1);
    EXPECT_EQ(m_dialogs.requests().at(0).defaultAnswer, "1") << "the initial last bar triggered";
    EXPECT_TRUE(row(QStringLiteral("G1")).running);
    // At 120 in 4/4 a bar lasts 2 s; bar 9 starts after 8 bars, 8 * 2 = 16 s into the cue.
    EXPECT_EQ(row(QStringLiteral("G1")).elapsed, 16.0) << "bar 9 of 2 s bars";
    EXPECT_EQ(m_manager.lastBarTriggered(), 9);
    EXPECT_TRUE(m_manager.isCounting());
    EXPECT_TRUE(m_devices.texts().contains(QStringLiteral("QLAB_SELECTED: G1")));
    EXPECT_FALSE(m_printed.lines().contains(QStringLiteral("QLab not open")));

    // The window follows the count.
    m_clock.advance(2.6);
    // The timer is fired by hand against the manual clock; processEvents then delivers the new
    // count to the button.
    m_manager.timerFired();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_view.counterButton()->counterText(), "10.2");
    // Ends the count before the fixture is torn down.
    m_manager.stopTimer(false);
}

// Both workspaces must give the same result: whether the Tavro cue is there changes nothing in
// this path.
INSTANTIATE_TEST_SUITE_P(Workspaces, CounterGoTest,
                         ::testing::Values(WorkspaceCase{"withTavroCue", true},
                                           WorkspaceCase{"withoutTavroCue", false}),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
