// What the GO's tests share: the engine state, the count, the devices and the console around one
// QLab bridge, whichever runner stands in for QLab, and a state left by an earlier GO.
#pragma once

#include "base/AppConsole.h"
#include "base/Clock.h"
#include "base/Printer.h"
#include "base/Settings.h"
#include "engine/BarCounterManager.h"
#include "engine/BeatProgressModel.h"
#include "engine/GoToBar.h"
#include "engine/PlaybackList.h"
#include "qlab/QLabIntegration.h"
#include "tests/engine/midi_builder.h"
#include "tests/qlab/BridgeFakes.h"
#include "tests/standin/StandInHarness.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <optional>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace tavro::test {

// What an earlier GO left: every value differs from what the GO under test would write.
struct EarlierGo {
    static constexpr double kCountStartTime = 5.0;
    static constexpr double kStartBarTime = 7.0;
    static constexpr std::int64_t kCurrentBarIndex = 3;
    static constexpr std::int64_t kBeatsPerBar = 9;
    static constexpr std::int64_t kFirstBar = 99;
    static constexpr std::int64_t kRequestedBar = 98;
    static constexpr std::int64_t kLastBarTriggered = 50;
    static inline const BarMap kScore{{99, 0.0, 9}, {100, 1.0, 9}};
};

// A bar map's entries as comparable values: bar, time, beats.
inline std::vector<std::tuple<std::int64_t, double, std::int64_t>> entries(const BarMap& map) {
    std::vector<std::tuple<std::int64_t, double, std::int64_t>> result;
    for (const BarTime& entry : map)
        result.emplace_back(entry.bar, entry.time, entry.beats);
    return result;
}

// Standard MIDI File bytes: `bars` bars of `numerator`/4 at 120 beats per minute, division 480;
// the last event lies inside the last bar, so the map closes it with one more bar line.
inline Bytes constantMidiFile(int bars, std::uint8_t numerator = 4) {
    const std::uint32_t barTicks = 480u * numerator;
    Track track;
    track.tempo(0, kTempo120).timeSignature(0, numerator, 2).note(barTicks * bars - 1).endOfTrack();
    return midiFile(480, {track}, 0);
}

inline bool writeFile(const QString& path, const Bytes& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size())) ==
               static_cast<qint64>(bytes.size());
}

// The bridge talks either to a fake runner that answers as each test says, or to the QLab stand-in.
enum class QLabSide { Fake, StandIn };

class GoFixtureBase {
protected:
    explicit GoFixtureBase(QLabSide side)
        : m_qlab(side == QLabSide::Fake ? static_cast<ScriptRunner&>(m_fake) : m_standIn, m_running,
                 m_console, m_devices, m_settings) {}

    void go(const QString& source, std::int64_t bar, std::optional<double> chaseStart = std::nullopt) {
        goToBar(m_manager, source, bar, m_context, chaseStart);
    }

    // The state of an earlier GO, and its count running.
    void setEarlierGo() {
        m_state.scoreBarTimes = EarlierGo::kScore;
        m_state.playbackBarTimes = {EarlierGo::kScore.front()};
        m_state.countStartTime = EarlierGo::kCountStartTime;
        m_state.startBarTime = EarlierGo::kStartBarTime;
        m_state.currentBarIndex = EarlierGo::kCurrentBarIndex;
        m_state.firstBar = EarlierGo::kFirstBar;
        m_state.requestedBar = EarlierGo::kRequestedBar;
        m_state.requestSource = QStringLiteral("Earlier");
        m_state.currentCueID = QStringLiteral("OLD");
        m_qlab.setUniqueID(QStringLiteral("OLD"));
        m_manager.setLastBarTriggered(EarlierGo::kLastBarTriggered);
        m_progress.setBeatsPerBar(EarlierGo::kBeatsPerBar);
    }

    // Every value of the engine state that a running count reads is still the earlier GO's.
    void expectEarlierGoState() const {
        EXPECT_EQ(entries(m_state.scoreBarTimes), entries(EarlierGo::kScore));
        EXPECT_EQ(entries(m_state.playbackBarTimes), entries({EarlierGo::kScore.front()}));
        EXPECT_EQ(m_state.countStartTime, EarlierGo::kCountStartTime);
        EXPECT_EQ(m_state.startBarTime, EarlierGo::kStartBarTime);
        EXPECT_EQ(m_state.currentBarIndex, EarlierGo::kCurrentBarIndex);
        EXPECT_EQ(m_state.firstBar, EarlierGo::kFirstBar);
        EXPECT_EQ(m_state.requestedBar, EarlierGo::kRequestedBar);
        EXPECT_EQ(m_state.requestSource, "Earlier");
        EXPECT_EQ(m_state.currentCueID, "OLD");
    }

    // What the devices got from the GO and the bridge, without the count's "BAR: " ticks.
    QStringList deviceTexts() const {
        QStringList texts;
        for (const QString& text : m_devices.texts())
            if (!text.startsWith(QLatin1String("BAR: ")))
                texts.append(text);
        return texts;
    }

    QString consoleText() {
        QCoreApplication::processEvents();
        return m_console.logText();
    }

    QTemporaryDir m_dir;
    Settings m_settings{m_dir.filePath(QStringLiteral("settings.ini"))};
    ManualClock m_clock;
    FakeScriptRunner m_fake;
    standin::ScriptedResponder m_dialogs;
    standin::FakeTavroLink m_tavro;
    standin::StandIn m_standIn{m_dialogs, m_tavro, m_clock};
    FakeRunningApplications m_running;
    AppConsole m_console;
    RecordingBroadcaster m_devices;
    PrintCapture m_printed;
    QLabIntegration m_qlab;
    EngineState m_state;
    BeatProgressModel m_progress;
    BarCounterManager m_manager{m_state,    m_progress, m_devices,
                                m_settings, m_clock,    [](const QString&) { return true; }};
    GoContext m_context{m_state, m_qlab, m_progress, m_devices, m_clock};
};

} // namespace tavro::test
