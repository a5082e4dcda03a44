// The remote commands with their real effects: devices on loopback connections, the application's
// GO, count and bridge, and QLab played by the in-process stand-in.
#include "app/RemoteCommands.h"

#include "base/Clock.h"
#include "base/DeviceMessages.h"
#include "engine/BarCounterManager.h"
#include "engine/BeatProgressModel.h"
#include "engine/PlaybackList.h"
#include "qlab/QLabIntegration.h"
#include "support/ServerFixture.h"
#include "tests/engine/midi_builder.h"
#include "tests/qlab/BridgeFakes.h"
#include "tests/standin/StandInHarness.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <netinet/tcp.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace tavro;
using namespace tavro::testing;
using standin::okReply;

namespace {

using tavro::testing::waitUntil;

// Two music cues of the same shape (a Memo cue: bar n starts at 2(n - 1) s), one of them with quotes
// and backslashes in its unique ID, and the main cue numbered "Tavro".
const char* kShow = R"({ "workspaces": [ { "name": "Show", "selected": [],
  "cueLists": [ { "name": "Main", "uniqueID": "L1", "cues": [
    { "uniqueID": "G2", "number": "2", "name": "Ballad", "type": "Group", "cues": [
        { "uniqueID": "A2", "type": "Audio", "duration": 4000.0 },
        { "uniqueID": "N2", "type": "Memo", "notes": "1, 120, 4, 4" } ] },
    { "uniqueID": "Q \"one\" \\ two\\", "number": "3", "name": "Quoted", "type": "Group", "cues": [
        { "uniqueID": "A3", "type": "Audio", "duration": 4000.0 },
        { "uniqueID": "N3", "type": "Memo", "notes": "1, 120, 4, 4" } ] },
    { "uniqueID": "T", "number": "Tavro", "name": "Tavro", "type": "Script",
      "scriptSource": "tell application \"Tavro\" to run Tavro" } ] } ] } ] })";

const QString kQuotedId = QStringLiteral(R"(Q "one" \ two\)");

// What the engine and the bridge send, noted on the way to the devices.
class NotingBroadcaster : public Broadcaster {
public:
    void broadcast(const QString& text) override {
        texts.append(text);
        if (server)
            server->broadcast(text);
    }
    TCPServer* server = nullptr;
    QStringList texts;
};

class RemoteCommandsStandInTest : public ServerFixture {
protected:
    void SetUp() override {
        QString error;
        ASSERT_TRUE(m_standIn.loadWorkspaceJson(kShow, m_dir.path(), &error)) << error.toStdString();
        makeServer();
        m_sent.server = m_server.get();
        m_control = std::make_unique<RemoteControl>(*m_server, m_manager, m_context);
        ASSERT_NO_FATAL_FAILURE(startAndWaitReady());
        m_sender = connectDevice();
        m_other = connectDevice();
        m_capture.clear();
    }
    void TearDown() override {
        m_manager.stopTimer(false);
        m_control.reset();
    }

    standin::StandIn::CueRow row(const QString& uniqueID) const {
        return standin::cueRow(m_standIn, uniqueID);
    }

    // Sends the selection and waits until the bridge holds it.
    void select(const QString& uniqueID) {
        m_sender->write(("REMOTE_SELECTED: " + uniqueID).toUtf8());
        ASSERT_TRUE(waitUntil([&] { return m_qlab.uniqueID() == uniqueID; })) << dump();
    }
    void requestBar(std::int64_t bar) {
        const QString line = "Received Bar: " + QString::number(bar);
        m_sender->write("BAR_REQUEST: " + QByteArray::number(qint64(bar)));
        ASSERT_TRUE(waitUntil([&] { return printed().contains(line); })) << dump();
    }

    ManualClock m_clock;
    standin::ScriptedResponder m_dialogs;
    standin::FakeTavroLink m_tavro;
    standin::StandIn m_standIn{m_dialogs, m_tavro, m_clock};
    FakeRunningApplications m_running;
    NotingBroadcaster m_sent;
    QLabIntegration m_qlab{m_standIn, m_running, m_console, m_sent, m_settings};
    EngineState m_state;
    BeatProgressModel m_progress;
    BarCounterManager m_manager{m_state, m_progress,
                                m_sent,  m_settings,
                                m_clock, [this](const QString& cueID) { return m_qlab.isCueRunning(cueID); }};
    GoContext m_context{m_state, m_qlab, m_progress, m_sent, m_clock};
    std::unique_ptr<RemoteControl> m_control;
    std::unique_ptr<Device> m_sender;
    std::unique_ptr<Device> m_other;
};

TEST_F(RemoteCommandsStandInTest, ACueIdWithQuotesAndBackslashesReachesQLabAsItStands) {
    select(kQuotedId);
    const QByteArray echo = "REMOTE_SELECTED: " + kQuotedId.toUtf8();
    EXPECT_TRUE(m_sender->waitForReceived(echo));
    EXPECT_TRUE(m_other->waitForReceived(echo));

    requestBar(3);
    EXPECT_TRUE(row(kQuotedId).running);
    EXPECT_EQ(row(kQuotedId).elapsed, 4.0);
    EXPECT_FALSE(row("G2").running);
    EXPECT_EQ(m_state.currentCueID, kQuotedId);
    EXPECT_TRUE(m_manager.isCounting());
    EXPECT_EQ(m_sent.texts.mid(0, 2), QStringList({"QLAB_SELECTED: " + kQuotedId, "BPB: 4"}));
    const QByteArray selected = "QLAB_SELECTED: " + kQuotedId.toUtf8() + "BPB: 4";
    EXPECT_TRUE(waitUntil([&] { return m_other->received().contains(selected); }));
    // The GO's own lines, the cue's ID among them, then the command's.
    EXPECT_EQ(printed(),
              QStringList({"running GO function", "getting info from memo cue", kQuotedId,
                           "no meaninful slices", "request to start updating", "Received Bar: 3"}));
    EXPECT_TRUE(m_dialogs.requests().isEmpty());
}

// IDs that would change what the cue request asks of QLab if they reached the script unescaped.
class ScriptBreakingIdTest : public RemoteCommandsStandInTest,
                             public ::testing::WithParamInterface<const char*> {};

TEST_P(ScriptBreakingIdTest, NamesNoCueAndBreaksNoScript) {
    const QString id = QString::fromUtf8(GetParam());
    select(id);
    m_dialogs.push(okReply()); // the message that no cue is selected
    requestBar(1);
    EXPECT_FALSE(row("G2").running);
    EXPECT_FALSE(row(kQuotedId).running);
    EXPECT_FALSE(m_manager.isCounting());
    // The cue request ran and found no cue of that ID: a script that failed to compile would say so
    // in a line of its own and show no message.
    EXPECT_EQ(m_sent.texts, QStringList{"ERROR: no cue selected"});
    EXPECT_EQ(printed(),
              QStringList({"running GO function", "no valid message from qlab", "Received Bar: 1"}));
}

INSTANTIATE_TEST_SUITE_P(Ids, ScriptBreakingIdTest,
                         ::testing::Values(R"(G2" or uniqueID is "G2)",
                                           R"(x" & (do shell script "true") & ")", R"(\")", R"(\)", R"(")",
                                           "G2\"\nend tell\n--", "G2 "));

// Bars that read as whole numbers but lie outside every score, out to both ends of the range: each
// travels through QLab's cue request and back unchanged, and the GO refuses it by its range.
class OutOfRangeBarTest : public RemoteCommandsStandInTest,
                          public ::testing::WithParamInterface<std::int64_t> {};

TEST_P(OutOfRangeBarTest, GetsTheRangeRefusal) {
    const std::int64_t bar = GetParam();
    select("G2");
    m_dialogs.push(okReply()); // the refusal, shown in QLab
    requestBar(bar);
    const QString range = QStringLiteral("Bar needs to be between 1 and 1001");
    EXPECT_EQ(printed(),
              QStringList({"running GO function", "getting info from memo cue", "G2", "no meaninful slices",
                           "Bar number out of range. " + range, "Received Bar: " + QString::number(bar)}));
    EXPECT_EQ(m_sent.texts, QStringList{"The bar number is out of range. " + range});
    const QByteArray refusal = "The bar number is out of range. " + range.toUtf8();
    EXPECT_TRUE(waitUntil([&] { return m_other->received().endsWith(refusal); }))
        << m_other->received().toStdString();
    EXPECT_EQ(m_manager.lastBarTriggered(), bar);
    EXPECT_FALSE(row("G2").running);
}

INSTANTIATE_TEST_SUITE_P(Bars, OutOfRangeBarTest,
                         ::testing::Values(std::int64_t{-3}, std::int64_t{0},
                                           std::numeric_limits<std::int64_t>::max(),
                                           std::numeric_limits<std::int64_t>::min()),
                         [](const auto& info) {
                             const std::int64_t bar = info.param;
                             return bar < 0 ? "Minus" + std::to_string(bar).substr(1) : std::to_string(bar);
                         });

TEST_F(RemoteCommandsStandInTest, StopPanicsTheListedCuesAndRequestCuesSendsThemToEveryDevice) {
    m_sender->write("REQUEST CUES");
    const QByteArray list =
        R"(GROUP_CUES: [{"id":"G2","name":"Ballad"},{"id":"Q \"one\" \\ two\\","name":"Quoted"}])";
    EXPECT_TRUE(m_sender->waitForReceived(list));
    EXPECT_TRUE(m_other->waitForReceived(list));

    m_standIn.start("G2");
    m_standIn.start(kQuotedId);
    ASSERT_TRUE(row("G2").running);
    m_other->write("STOP all of it");
    EXPECT_TRUE(waitUntil([&] { return !row("G2").running && !row(kQuotedId).running; }));
    EXPECT_TRUE(printed().isEmpty()) << dump();
}

TEST_F(RemoteCommandsStandInTest, TheHandshakeRestartsTheCountSilentlyAndAnswersTheSenderOnly) {
    // Before any GO: the count restarts for no cue, and the device still gets its answer.
    m_sender->write(kHandshakeRequest);
    EXPECT_TRUE(m_sender->waitForReceived(kHandshakeAnswer));

    select("G2");
    requestBar(3);
    ASSERT_TRUE(m_manager.isCounting());
    ASSERT_TRUE(waitUntil([&] { return m_sent.texts.size() > 3; })) << "the count ticks";
    m_sent.texts.clear();
    const QByteArray senderBefore = m_sender->received();

    m_other->write(kHandshakeRequest);
    ASSERT_TRUE(waitUntil([&] { return m_other->received().contains(kHandshakeAnswer); }));
    runEventsFor(200);
    EXPECT_FALSE(m_sent.texts.contains(stopMessage(3))) << m_sent.texts.join(" | ").toStdString();
    for (const QString& text : m_sent.texts)
        EXPECT_TRUE(text.startsWith("BAR: 3.1 ")) << text.toStdString();
    EXPECT_TRUE(m_manager.isCounting());
    EXPECT_EQ(m_state.currentCueID, "G2");
    EXPECT_TRUE(row("G2").running) << "QLab plays on";
    EXPECT_FALSE(m_sender->received().mid(senderBefore.size()).contains(kHandshakeAnswer));
    EXPECT_EQ(m_sender->received().count(kHandshakeAnswer), 1);
    EXPECT_EQ(m_other->received().count(kHandshakeAnswer), 1);
}

// The bar of every "BAR: " message in what a device received, in order.
QList<qint64> barsOf(const QByteArray& received) {
    static const QRegularExpression kBar(QStringLiteral("BAR: (-?\\d+)\\."));
    QList<qint64> bars;
    for (auto it = kBar.globalMatch(QString::fromUtf8(received)); it.hasNext();)
        bars.append(it.next().captured(1).toLongLong());
    return bars;
}

// A song of 40 bars of 4/4 at 120 in a MIDI File cue (bar n starts at 2(n - 1) s), and the main cue.
const char* kSongShow = R"({ "workspaces": [ { "name": "Show", "selected": [],
  "cueLists": [ { "name": "Main", "uniqueID": "L1", "cues": [
    { "uniqueID": "G1", "number": "1", "name": "Song", "type": "Group", "cues": [
        { "uniqueID": "M1", "type": "MIDI File", "fileTarget": "song.mid", "notes": "", "duration": 80.0 },
        { "uniqueID": "A1", "type": "Audio", "duration": 80.0 } ] },
    { "uniqueID": "T", "number": "Tavro", "name": "Tavro", "type": "Script",
      "scriptSource": "tell application \"Tavro\" to run Tavro" } ] } ] } ] })";

bool writeSongFile(const QString& path) {
    using namespace tavro::test;
    constexpr std::uint32_t kBarTicks = 480 * 4;
    Track track;
    track.tempo(0, kTempo120).timeSignature(0, 4, 2).note(kBarTicks * 40 - 1).endOfTrack();
    const Bytes bytes = midiFile(480, {track}, 0);
    QFile file(path);
    const qint64 size = qint64(bytes.size());
    return file.open(QIODevice::WriteOnly) &&
           file.write(reinterpret_cast<const char*>(bytes.data()), size) == size;
}

// A wrong bar tapped while a song counts is refused, and the count goes on with the song that
// plays until QLab stops it; the stop shows the bar of the refused request, as its reply said.
TEST_F(RemoteCommandsStandInTest, ARefusedBarLeavesTheSongCountingUntilQLabStopsIt) {
    ASSERT_TRUE(writeSongFile(m_dir.filePath("song.mid")));
    QString error;
    ASSERT_TRUE(m_standIn.loadWorkspaceJson(kSongShow, m_dir.path(), &error)) << error.toStdString();
    m_sender->write("REQUEST CUES"); // the songs that a STOP panics
    ASSERT_TRUE(waitUntil([&] { return m_sender->received().contains("GROUP_CUES: "); }));
    select("G1");
    requestBar(14);
    ASSERT_TRUE(m_manager.isCounting());
    ASSERT_TRUE(waitUntil([&] { return m_other->received().contains("BAR: 14.1 "); }))
        << m_other->received().toStdString();

    m_clock.advance(1.5);      // QLab has played bar 14 for a while: a second GO finds it running
    m_dialogs.push(okReply()); // QLab shows the cue's elapsed time
    m_dialogs.push(okReply()); // then the refusal
    requestBar(500);
    const QByteArray refusal = "The cue is already running. Please stop the cue and try again";
    ASSERT_TRUE(waitUntil([&] { return m_other->received().contains(refusal); }))
        << m_other->received().toStdString();
    const qsizetype afterRefusal = m_other->received().indexOf(refusal) + refusal.size();

    m_clock.advance(1.0); // the song moves into bar 15, and so does the count
    EXPECT_TRUE(waitUntil([&] { return m_other->received().mid(afterRefusal).contains("BAR: 15."); }))
        << m_other->received().mid(afterRefusal).toStdString();
    EXPECT_TRUE(m_manager.isCounting());
    EXPECT_EQ(m_state.currentCueID, "G1");
    EXPECT_EQ(m_qlab.uniqueID(), "G1");
    EXPECT_EQ(m_manager.lastBarTriggered(), 500);

    m_sender->write("STOP all");
    ASSERT_TRUE(waitUntil([&] { return m_other->received().endsWith("BAR: 500.1 0"); }))
        << m_other->received().mid(afterRefusal).toStdString();
    EXPECT_FALSE(row("G1").running);
    const QList<qint64> bars = barsOf(m_other->received().mid(afterRefusal));
    ASSERT_GE(bars.size(), 2);
    for (qsizetype i = 0; i + 1 < bars.size(); ++i)
        EXPECT_TRUE(bars[i] == 14 || bars[i] == 15) << "BAR: " << bars[i] << " in the song's count";
    EXPECT_EQ(bars.count(500), 1);
    EXPECT_TRUE(waitUntil([&] { return !m_manager.isCounting(); }));
}

// A device on a thread of its own, as another machine on the network, stuck greeting: until stopped it
// sends the handshake again as soon as the last one is answered, and counts the answers. So the server
// is greeted as often as it can answer, however slowly it runs; one handshake at a time, as the server
// reads whatever arrives together as one message.
class GreetingDevice {
public:
    explicit GreetingDevice(quint16 port) {
        m_fd = connectLoopback(port);
        if (m_fd < 0)
            return;
        const int noDelay = 1; // each handshake a message of its own, as the device writes it
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
        m_thread = std::thread([this] {
            constexpr qsizetype kAnswerLength = sizeof kHandshakeAnswer - 1;
            QByteArray unread; // the count's messages come too
            char buffer[4096];
            while (!m_stop) {
                if (m_sent == m_answers) {
                    ::send(m_fd, kHandshakeRequest, sizeof kHandshakeRequest - 1, MSG_NOSIGNAL);
                    ++m_sent;
                }
                pollfd readable{m_fd, POLLIN, 0};
                if (::poll(&readable, 1, 100) <= 0)
                    continue;
                const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n == 0)
                    break; // the server let it go
                if (n < 0)
                    continue;
                unread.append(buffer, n);
                qsizetype end = 0;
                qsizetype at = 0;
                while ((at = unread.indexOf(kHandshakeAnswer, end)) >= 0) {
                    ++m_answers;
                    end = at + kAnswerLength;
                }
                // What may be the start of an answer stays.
                unread.remove(0, std::max(end, unread.size() - (kAnswerLength - 1)));
            }
        });
    }
    ~GreetingDevice() { stop(); }
    GreetingDevice(const GreetingDevice&) = delete;
    GreetingDevice& operator=(const GreetingDevice&) = delete;

    bool connected() const { return m_fd >= 0; }
    void stop() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    int sent() const { return m_sent; }
    int answers() const { return m_answers; }

private:
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_sent{0};
    std::atomic<int> m_answers{0};
    std::thread m_thread;
};

// A device stuck greeting in a loop must not hold back the count that the other devices read, nor
// keep the count going once QLab has stopped the song.
TEST_F(RemoteCommandsStandInTest, ADeviceFloodingHandshakesDoesNotHoldBackTheCount) {
    using Clock = std::chrono::steady_clock;
    m_sender->write("REQUEST CUES"); // the songs that a STOP panics
    ASSERT_TRUE(waitUntil([&] { return m_sender->received().contains("GROUP_CUES: "); }));
    select("G2");
    requestBar(3);
    ASSERT_TRUE(m_manager.isCounting());

    // The reader notes when each "BAR: " message reaches it.
    std::mutex mutex;
    QByteArray read;
    std::vector<Clock::time_point> barArrivals;
    ReadingDevice reader(m_port, [&](const char* bytes, std::size_t size) {
        std::lock_guard lock(mutex);
        const qsizetype bars = read.count("BAR: ");
        read.append(bytes, qsizetype(size));
        if (read.count("BAR: ") > bars)
            barArrivals.push_back(Clock::now());
    });
    const auto barsRead = [&] {
        std::lock_guard lock(mutex);
        return barArrivals.size();
    };
    ASSERT_TRUE(waitUntil([&] { return barsRead() >= 3; })) << "the reader follows the count";

    // The flood goes on until the server has answered it many times over and the count has ticked
    // all the while; before the mend no tick came for as long as the flood lasted. It is measured in
    // answers and ticks, not in time: a loaded machine answers and ticks more slowly alike.
    constexpr int kAnswers = 60;
    constexpr std::size_t kTicks = 10;
    const std::size_t ticksBefore = barsRead();
    GreetingDevice greeter(m_port);
    ASSERT_TRUE(greeter.connected());
    const Clock::time_point floodStart = Clock::now();
    const bool ticked =
        waitUntil([&] { return greeter.answers() >= kAnswers && barsRead() - ticksBefore >= kTicks; });
    const Clock::time_point floodEnd = Clock::now();

    // The largest gap the reader saw while the flood went on, the flood's own end included.
    Clock::duration largestGap{};
    {
        std::lock_guard lock(mutex);
        std::vector<Clock::time_point> times;
        for (auto it = barArrivals.begin(); it != barArrivals.end(); ++it) {
            if (*it >= floodStart && *it <= floodEnd)
                times.push_back(*it);
            else if (*it < floodStart && (std::next(it) == barArrivals.end() || *std::next(it) >= floodStart))
                times.push_back(*it); // the last message before the flood
        }
        times.push_back(floodEnd);
        for (std::size_t i = 1; i < times.size(); ++i)
            largestGap = std::max(largestGap, times[i] - times[i - 1]);
    }
    const auto largestGapMs = std::chrono::duration_cast<std::chrono::milliseconds>(largestGap).count();
    const std::size_t ticks = barsRead() - ticksBefore;
    std::cout << "largest gap between BAR messages during the flood: " << largestGapMs << " ms (" << ticks
              << " BAR messages while " << greeter.answers() << " of " << greeter.sent()
              << " handshakes were answered)" << std::endl;
    RecordProperty("largestGapMs", int(largestGapMs));
    EXPECT_TRUE(ticked) << "the flood held back the count: " << ticks << " BAR messages while "
                        << greeter.answers() << " handshakes were answered";

    // Still flooded, the count stops when QLab stops the song ("BAR: 3.1 0", not a tick's "BAR: 3.1 0.0").
    qsizetype beforeStop = 0;
    {
        std::lock_guard lock(mutex);
        beforeStop = read.size();
    }
    m_sender->write("STOP all");
    static const QRegularExpression kStopped(QStringLiteral("BAR: 3\\.1 0(?!\\.)"));
    EXPECT_TRUE(waitUntil([&] {
        std::lock_guard lock(mutex);
        return kStopped.match(QString::fromUtf8(read.mid(beforeStop))).hasMatch();
    })) << "the running check is held back";
    greeter.stop();
    EXPECT_TRUE(waitUntil([&] { return !m_manager.isCounting(); }));
}

TEST_F(RemoteCommandsStandInTest, WhenItGoesTheServerNoLongerReachesIt) {
    m_control.reset();
    m_sender->write("REMOTE_SELECTED: G2");
    runEventsFor(200);
    EXPECT_TRUE(m_qlab.uniqueID().isEmpty());
    EXPECT_EQ(m_other->received(), QByteArray());
}

} // namespace
