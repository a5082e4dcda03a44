// The `tavro` program with the QLab 5 stand-in program and a remote device on the server's port, as
// in a theatre: QLab's Tavro cue sends `run`, the bar is typed in QLab, the device follows the count;
// or the device itself chooses the song and its bar.
#include "base/DeviceMessages.h"
#include "platform/DBusNames.h"
#include "platform/DBusScriptRunner.h"
#include "qlab5-standin/DBusTavroLink.h"
#include "remote/TCPServer.h"
#include "tests/app/E2eSupport.h"
#include "tests/app/RoadsWorkspace.h"
#include "tests/support/OutputPipe.h"
#include "tests/support/SystemText.h"

#include <QDir>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gmock/gmock.h>

using namespace tavro;
using namespace tavro::test;

namespace {

// The music cue plays 6 s from bar 14 (26 s into 1000 bars of 2 s each); the Tavro cue sends `run`.
const char* const kWorkspace = R"({ "workspaces": [ { "name": "Show", "selected": ["G1"], "cueLists": [
  { "name": "Main Cue List", "uniqueID": "L1", "cues": [
    { "uniqueID": "G1", "number": "1", "name": "Song", "type": "Group", "duration": 32.0, "cues": [
      { "uniqueID": "N1", "type": "Memo", "notes": "1, 120, 4, 4" } ] },
    { "uniqueID": "T1", "number": "Tavro", "name": "Tavro", "type": "Script",
      "scriptSource": "tell application \"Tavro\" to run Tavro" } ] } ] } ] })";

const char* const kStartTavroCue = R"(tell application "QLab"
	tell front workspace
		repeat with c in cues
			if q number of c is "Tavro" then
				start c
				return "started"
			end if
		end repeat
	end tell
end tell)";

const char* const kElapsedOfTheSong = R"(tell application id "com.figure53.QLab.5" to tell front workspace
	return action elapsed of (first cue whose uniqueID is "G1")
end tell)";

class TavroProgramTest : public ProgramsTest {
protected:
    void startTavro() { ProgramsTest::startTavro(TAVRO_PROGRAM); }
    void startStandIn(const QByteArray& dialogAnswers, const QByteArray& workspace = kWorkspace) {
        ProgramsTest::startStandIn(TAVRO_STANDIN_PROGRAM, writeFile("show.json", workspace), dialogAnswers);
    }
    // Into m_tavro, its standard output into the pipe, which is read until the server is ready.
    void startTavroInto(OutputPipe& output) {
        m_tavro = std::make_unique<Program>(TAVRO_PROGRAM, QStringList{}, m_env, output.intoChild());
        output.closeWriteEnd();
        ASSERT_TRUE(output.waitForLineStartingWith("✅ Server is ready on 127.0.0.1:54321", kWaitMs))
            << output.read().toStdString() << m_tavro->errors().toStdString();
    }
    // The device's handshakes answered so many times, or Tavro gone.
    bool answered(Device& device, int answers) {
        return device.waitFor([&](const QString& got) {
            return got.count(kHandshakeAnswer) == answers || !m_tavro->running();
        }) && m_tavro->running();
    }
    std::string ended() {
        if (m_tavro->running())
            return "Tavro runs but has not answered";
        return "Tavro ended with " + std::to_string(m_tavro->exitCode()) + " (-1: by a signal)";
    }
};

TEST_F(TavroProgramTest, QLabsTavroCueStartsTheSongAtTheBarTypedInQLabAndTheDeviceFollowsItToItsEnd) {
    ASSERT_NO_FATAL_FAILURE(startStandIn(R"([{"button": "OK", "text": "14"}])"));
    ASSERT_NO_FATAL_FAILURE(startTavro());
    Device device;
    ASSERT_TRUE(device.waitForConnected());
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_tavro->output().contains("📥 New client connection from: "); },
                                kWaitMs));

    DBusScriptRunner qlab(m_client.get());
    ASSERT_EQ(qlab.run(kStartTavroCue).result.stringValue(), "started");

    // The GO asked for the bar in QLab, offering the last bar triggered, and started the song there.
    ASSERT_TRUE(device.waitFor([](const QString& got) { return got.contains("BPB: 4"); }))
        << device.received().toStdString() << m_tavro->output().toStdString();
    EXPECT_TRUE(m_standin->hasLine(R"(dialog "Enter bar number." with default answer "1": OK with "14")"))
        << m_standin->output().toStdString();
    const ScriptOutcome elapsed = qlab.run(kElapsedOfTheSong);
    ASSERT_EQ(elapsed.status, ScriptOutcome::Status::Succeeded) << elapsed.errorText.toStdString();
    EXPECT_GE(elapsed.result.doubleValue(), 26.0); // bar 14 begins 26 s into the song
    EXPECT_LT(elapsed.result.doubleValue(), 32.0);

    // The device hears the selection, the metre and the count, bar 14 then on; when QLab's song ends
    // the count stops and shows the bar that was triggered.
    ASSERT_TRUE(device.waitFor([](const QString& got) { return got.contains("BAR: 15."); }))
        << device.received().toStdString();
    ASSERT_TRUE(device.waitFor([](const QString& got) { return got.endsWith("BAR: 14.1 0"); }))
        << device.received().toStdString();
    const QString got = device.received();
    EXPECT_TRUE(got.startsWith("QLAB_SELECTED: G1BPB: 4BAR: 14.1 0.")) << got.toStdString();
    EXPECT_LT(got.indexOf("BAR: 14."), got.indexOf("BAR: 15."));
    EXPECT_TRUE(m_tavro->hasLine("request to start updating"));
}

TEST_F(TavroProgramTest, ADeviceGreetsSelectsTheSongAndStartsItAtItsBar) {
    ASSERT_NO_FATAL_FAILURE(startStandIn("[]"));
    ASSERT_NO_FATAL_FAILURE(startTavro());
    Device device;
    ASSERT_TRUE(device.waitForConnected());
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_tavro->output().contains("Connection ready: "); }, kWaitMs));

    // One command at a time, each once the one before has shown its effect.
    device.write(kHandshakeRequest);
    ASSERT_TRUE(device.waitFor([](const QString& got) { return got == QLatin1String(kHandshakeAnswer); }))
        << device.received().toStdString();
    device.write("REMOTE_SELECTED: G1");
    ASSERT_TRUE(device.waitFor([](const QString& got) { return got.contains("REMOTE_SELECTED: G1"); }))
        << device.received().toStdString();
    device.write("BAR_REQUEST: 3");
    ASSERT_TRUE(device.waitFor([](const QString& got) { return got.contains("QLAB_SELECTED: G1BPB: 4"); }))
        << device.received().toStdString() << m_tavro->output().toStdString();
    EXPECT_TRUE(m_tavro->waitForLine("Received Bar: 3")) << m_tavro->output().toStdString();

    DBusScriptRunner qlab(m_client.get());
    const ScriptOutcome elapsed = qlab.run(kElapsedOfTheSong);
    ASSERT_EQ(elapsed.status, ScriptOutcome::Status::Succeeded) << elapsed.errorText.toStdString();
    EXPECT_GE(elapsed.result.doubleValue(), 4.0); // bar 3 begins 4 s into the song
    EXPECT_LT(elapsed.result.doubleValue(), 32.0);
    ASSERT_TRUE(device.waitFor([](const QString& got) { return got.contains("BAR: 3.1 "); }))
        << device.received().toStdString();
}

TEST_F(TavroProgramTest, WithoutQLabARunIsRefusedInsideTheGoAndStillAnswersTavro) {
    ASSERT_NO_FATAL_FAILURE(startTavro());
    BusConnection standinSide;
    DBusTavroLink link(standinSide.get());
    const ScriptOutcome got = link.send("run", {});
    ASSERT_EQ(got.status, ScriptOutcome::Status::Succeeded) << got.errorText.toStdString();
    EXPECT_EQ(got.result.stringValue(), "Tavro!");
    EXPECT_TRUE(m_tavro->waitForLine("no valid message from qlab")) << m_tavro->output().toStdString();
}

// Standard output is only a log: an operator who runs `tavro | tee show.log` and closes the tee
// keeps the show. Here the reader goes once Tavro is ready, and the devices that come then make
// Tavro print lines that nobody reads.
TEST_F(TavroProgramTest, WithNobodyReadingItsOutputItServesTheDevicesOn) {
    OutputPipe output;
    ASSERT_NO_FATAL_FAILURE(startTavroInto(output));
    output.closeReadEnd();

    Device device;
    ASSERT_TRUE(device.waitForConnected());
    device.write(kHandshakeRequest);
    ASSERT_TRUE(answered(device, 1)) << ended();
    // Without QLab the GO prints its lines and is refused, and the command its own.
    device.write("BAR_REQUEST: 3");
    Device second;
    ASSERT_TRUE(second.waitForConnected());
    second.write(kHandshakeRequest);
    ASSERT_TRUE(answered(second, 1)) << ended();
    device.write(kHandshakeRequest);
    ASSERT_TRUE(answered(device, 2)) << ended();
    EXPECT_TRUE(nameHasOwner(m_client.get(), dbus::kTavroService));
}

// Nor may a reader that stays but stops reading (`tavro | less` left unscrolled, a terminal stopped
// with Ctrl-S) hold up the show. Every unreadable bar that a device sends makes Tavro print a line of
// 4 KiB; far more of them than the pipe holds come between the handshakes of another device.
TEST_F(TavroProgramTest, WithItsReaderNoLongerReadingItServesTheDevicesOn) {
    OutputPipe output;
    ASSERT_NO_FATAL_FAILURE(startTavroInto(output));
    const int pipeHolds = output.capacity();
    ASSERT_GT(pipeHolds, 0);

    Device talker;
    Device greeter;
    ASSERT_TRUE(talker.waitForConnected());
    ASSERT_TRUE(greeter.waitForConnected());
    // As long as the server reads at once, so that every message is one line.
    const QByteArray unreadableBar =
        QByteArray("BAR_REQUEST: ").append(QByteArray(TCPServer::kMaxMessageLength - 13, 'x'));
    int answers = 0;
    for (qsizetype printed = 0; printed < 4 * pipeHolds; printed += unreadableBar.size()) {
        talker.write(unreadableBar);
        greeter.write(kHandshakeRequest);
        ASSERT_TRUE(answered(greeter, ++answers))
            << ended() << " after about " << printed << " bytes printed into a pipe that holds "
            << pipeHolds;
    }
    EXPECT_TRUE(nameHasOwner(m_client.get(), dbus::kTavroService));
}

TEST_F(TavroProgramTest, ASecondTavroLeavesWithAClearError) {
    ASSERT_NO_FATAL_FAILURE(startTavro());
    Program second(TAVRO_PROGRAM, {}, m_env);
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_TRUE(second.errors().contains(
        "tavro: the bus name app.tavro.Tavro is already taken (is Tavro already running?)"))
        << second.errors().toStdString();
    EXPECT_FALSE(second.output().contains("Tavro is ready"));
    EXPECT_TRUE(m_tavro->running());
}

TEST_F(TavroProgramTest, ATavroWhoseServerCannotListenStopsItsTestAtOnceWithTheReason) {
    // This test's own holder of the port, or (in the machine's network) whoever holds it already.
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, kServerPort) ||
                holder.serverError() == QAbstractSocket::AddressInUseError)
        << holder.errorString().toStdString();

    Program tavro(TAVRO_PROGRAM, {}, m_env);
    const ::testing::AssertionResult cameUp = tavroComesUp(tavro);
    ASSERT_FALSE(cameUp);
    const QString reason = "Server state changed: failed(" + systemErrorText(EADDRINUSE) + ")";
    EXPECT_THAT(cameUp.message(),
                ::testing::HasSubstr("tavro did not come up: it printed \"" + reason.toStdString() + "\""));
    // Stopped by its line, not by its end: the program goes on without a listener.
    EXPECT_TRUE(tavro.running());
}

// ---- the roads of the show's workspace

class TavroRoadsTest : public TavroProgramTest {
protected:
    // The stand-in with the show, then Tavro, then a device that Tavro has taken in.
    void startShow(const QByteArray& dialogAnswers) {
        ASSERT_NO_FATAL_FAILURE(startStandIn(dialogAnswers, roadsWorkspace()));
        ASSERT_NO_FATAL_FAILURE(startTavro());
    }
    bool connect(Device& device, int devicesReady) {
        return device.waitForConnected() &&
               QTest::qWaitFor([&] { return m_tavro->output().count("Connection ready: ") >= devicesReady; },
                               kWaitMs);
    }
    // A script run in QLab, as the test's own hand on it.
    QString inQLab(const QString& source) {
        const ScriptOutcome outcome = m_qlab.run(source);
        EXPECT_EQ(outcome.status, ScriptOutcome::Status::Succeeded) << outcome.errorText.toStdString();
        return outcome.result.stringValue().value_or(QString());
    }

    DBusScriptRunner m_qlab{m_client.get()};
};

const char* const kSongsAsListed = R"(GROUP_CUES: [{"id":"G1","name":"Song"},{"id":"G2","name":"Vamp"}])";
const char* const kOutOfRange = "The bar number is out of range. Bar needs to be between 1 and 1001";

TEST_F(TavroRoadsTest, DevicesListTheSongsStartTheVampLeaveItOnTheDevampCueAndPanicQLab) {
    ASSERT_NO_FATAL_FAILURE(startShow("[]"));
    Device first;
    Device second;
    ASSERT_TRUE(connect(first, 1));
    ASSERT_TRUE(connect(second, 2));

    // The songs, to every device: the music cues only, in QLab's order.
    first.write("REQUEST CUES");
    ASSERT_TRUE(first.waitForText(kSongsAsListed)) << first.received().toStdString();
    ASSERT_TRUE(second.waitForText(kSongsAsListed)) << second.received().toStdString();

    // One device selects the vamp, and every device hears it; then it starts the vamp's repeat.
    first.write("REMOTE_SELECTED: G2");
    ASSERT_TRUE(first.waitForText("REMOTE_SELECTED: G2"));
    ASSERT_TRUE(second.waitForText("REMOTE_SELECTED: G2"));
    first.write("BAR_REQUEST: 3");
    ASSERT_TRUE(second.waitForText("QLAB_SELECTED: G2BPB: 4BAR: 3.1 "))
        << second.received().toStdString() << m_tavro->output().toStdString();

    // A greeting is answered to its sender alone, and the count goes on.
    second.write(kHandshakeRequest);
    ASSERT_TRUE(second.waitForText(kHandshakeAnswer));

    // Bars 3 and 4 repeat fifty times; the devamp cue in QLab makes the count leave the repeat at
    // its end and go on with bar 5.
    ASSERT_TRUE(first.waitFor([](const QString& got) { return barsEntered(got).size() >= 3; }))
        << first.received().toStdString() << m_tavro->output().toStdString();
    EXPECT_EQ(barsEntered(first.received()).mid(0, 3), (QList<qint64>{3, 4, 3}));
    const qsizetype beforeDevamp = first.received().size();
    inQLab(startCueScript("D1"));
    ASSERT_TRUE(first.waitFor([](const QString& got) { return barsEntered(got).contains(5); }))
        << first.received().toStdString() << m_tavro->output().toStdString();
    const QList<qint64> afterDevamp = barsEntered(first.received().mid(beforeDevamp));
    EXPECT_LE(afterDevamp.count(3), 1) << "the repeat went on after the devamp";
    const QList<qint64> bars = barsEntered(first.received());
    EXPECT_EQ(bars.at(bars.indexOf(5) - 1), 4) << "the count left the repeat in its middle";
    EXPECT_FALSE(first.received().contains(kHandshakeAnswer));

    // Panic: QLab stops every listed song, and the count stops with it at the bar triggered.
    const qsizetype beforeStop = first.received().size();
    first.write("STOP all");
    ASSERT_TRUE(first.waitFor([&](const QString& got) { return got.mid(beforeStop).contains("BAR: 3.1 0"); }))
        << first.received().mid(beforeStop).toStdString();
    EXPECT_EQ(inQLab(isRunningScript("G2")), "false");
}

TEST_F(TavroRoadsTest, TheSongsChaseCueMakesTheCountFollowItAheadBySyncValue) {
    // The operator's sync when chasing: 4 s, two bars of the song.
    ASSERT_TRUE(QDir().mkpath(m_dir.filePath("config/Tavro")));
    writeFile("config/Tavro/Tavro.conf", "[General]\nsync_value=4\n");
    ASSERT_NO_FATAL_FAILURE(startShow("[]"));
    Device device;
    ASSERT_TRUE(connect(device, 1));

    // QLab's GO on the song fires its chase cue, which tells Tavro when the song started.
    inQLab(startCueScript("G1"));
    ASSERT_TRUE(m_tavro->waitForLine("running chase from applescript")) << m_tavro->output().toStdString();
    ASSERT_TRUE(device.waitForText("BAR: 3."))
        << device.received().toStdString() << m_tavro->output().toStdString();
    EXPECT_TRUE(device.received().startsWith("QLAB_SELECTED: G1BPB: 4")) << device.received().toStdString();
    // The count runs from the song's own start, 4 s ahead: its first tick is already past bar 1.
    const QList<qint64> bars = barsEntered(device.received());
    ASSERT_FALSE(bars.isEmpty());
    EXPECT_GE(bars.first(), 2) << device.received().toStdString();
    EXPECT_EQ(inQLab(isRunningScript("G1")), "true");
    // QLab was asked for no bar: a chase follows the song that plays.
    EXPECT_FALSE(m_standin->output().contains("dialog ")) << m_standin->output().toStdString();
}

TEST_F(TavroRoadsTest, ABarOutOfRangeIsRefusedInQLabAndOnEveryDeviceAndQLabPlaysNothing) {
    ASSERT_NO_FATAL_FAILURE(startShow(R"([{"button": "OK"}])"));
    Device device;
    ASSERT_TRUE(connect(device, 1));
    device.write("REMOTE_SELECTED: G1");
    ASSERT_TRUE(device.waitForText("REMOTE_SELECTED: G1"));

    device.write("BAR_REQUEST: 5000");
    ASSERT_TRUE(device.waitForText(kOutOfRange)) << device.received().toStdString();
    EXPECT_TRUE(m_standin->waitForLine(QStringLiteral(R"(dialog "%1": OK with "")").arg(kOutOfRange)))
        << m_standin->output().toStdString();
    EXPECT_TRUE(m_tavro->hasLine("Bar number out of range. Bar needs to be between 1 and 1001"))
        << m_tavro->output().toStdString();
    EXPECT_FALSE(device.received().contains("QLAB_SELECTED: "));
    EXPECT_EQ(inQLab(isRunningScript("G1")), "false");
}

TEST_F(TavroRoadsTest, QuitsWithoutWaitingForAMessageStillShownInQLab) {
    ASSERT_NO_FATAL_FAILURE(startShow(R"([{"hold": true}])"));
    Device device;
    ASSERT_TRUE(connect(device, 1));
    device.write("REMOTE_SELECTED: G1");
    ASSERT_TRUE(device.waitForText("REMOTE_SELECTED: G1"));
    device.write("BAR_REQUEST: 5000");
    ASSERT_TRUE(m_standin->waitForLine(QStringLiteral(R"(dialog "%1": held open)").arg(kOutOfRange)))
        << m_standin->output().toStdString();

    m_tavro->signal(SIGTERM);
    EXPECT_EQ(m_tavro->exitCode(), 0) << m_tavro->errors().toStdString();
    EXPECT_TRUE(
        m_tavro->errors().contains("tavro: a message is still shown in QLab; leaving without waiting for it"))
        << m_tavro->errors().toStdString();
    EXPECT_FALSE(nameHasOwner(m_client.get(), dbus::kTavroService));
    // QLab goes on, its dialog still open.
    EXPECT_TRUE(m_standin->running());
    EXPECT_EQ(inQLab(isRunningScript("G1")), "false");
}

// ---- leaving while QLab hangs

// Tavro ends at once; a generous bound for a loaded machine, which still tells it from a Tavro that
// waits for QLab: for ever, or for the 10 s after which the count's running check gives up.
constexpr int kLeavesWithinMs = 5'000;

struct LeavingCase {
    const char* label;
    bool counting; // the count runs when QLab stops: its running check waits; else a GO waits
    const char* leavingLine;
};
void PrintTo(const LeavingCase& c, std::ostream* os) {
    *os << c.label;
}

class TavroLeavingTest : public TavroProgramTest, public ::testing::WithParamInterface<LeavingCase> {
protected:
    void TearDown() override {
        if (m_standin)
            m_standin->signal(SIGCONT);
    }
};

TEST_P(TavroLeavingTest, OneSigtermEndsTavroAtOnceWhileQLabHangsAndANewTavroTakesThePort) {
    ASSERT_NO_FATAL_FAILURE(startStandIn("[]"));
    ASSERT_NO_FATAL_FAILURE(startTavro());
    Device device;
    ASSERT_TRUE(device.waitForConnected());
    device.write("REMOTE_SELECTED: G1");
    ASSERT_TRUE(device.waitForText("REMOTE_SELECTED: G1"));

    if (GetParam().counting) {
        device.write("BAR_REQUEST: 3");
        ASSERT_TRUE(device.waitForText("BAR: 3.1 ")) << device.received().toStdString();
        m_standin->signal(SIGSTOP);
        // Two running checks' worth of ticks: a check has gone out to the stopped QLab and waits there.
        const qsizetype ticks = device.received().count("BAR: ");
        ASSERT_TRUE(device.waitFor([&](const QString& got) { return got.count("BAR: ") >= ticks + 10; }))
            << device.received().toStdString();
    } else {
        m_standin->signal(SIGSTOP);
        device.write("BAR_REQUEST: 3");
        // The GO asks QLab for its music cue next, and QLab does not answer.
        ASSERT_TRUE(m_tavro->waitForLine("running GO function")) << m_tavro->output().toStdString();
    }

    m_tavro->signal(SIGTERM);
    ASSERT_TRUE(m_tavro->waitForEnd(kLeavesWithinMs))
        << "Tavro did not end; standard output:\n"
        << m_tavro->output().toStdString() << "\nstandard error:\n"
        << m_tavro->errors().toStdString();
    EXPECT_EQ(m_tavro->exitCode(), 0);
    EXPECT_TRUE(m_tavro->errors().contains(GetParam().leavingLine)) << m_tavro->errors().toStdString();
    EXPECT_TRUE(device.waitForDisconnected());

    // The port and the application's name on the bus are free at once for the next Tavro.
    ASSERT_NO_FATAL_FAILURE(startTavro());
}

INSTANTIATE_TEST_SUITE_P(
    Waits, TavroLeavingTest,
    ::testing::Values(
        LeavingCase{
            "RunningCheck", true,
            "tavro: QLab has not answered whether the cue still runs; leaving without waiting for it"},
        LeavingCase{"Go", false,
                    "tavro: a script is still waiting for QLab; leaving without waiting for it"}),
    [](const auto& info) { return std::string(info.param.label); });

class TavroProgramSignalTest : public TavroProgramTest, public ::testing::WithParamInterface<int> {};

TEST_P(TavroProgramSignalTest, EndsCleanlyReleasingItsName) {
    ASSERT_NO_FATAL_FAILURE(startTavro());
    m_tavro->signal(GetParam());
    EXPECT_EQ(m_tavro->exitCode(), 0) << m_tavro->errors().toStdString();
    EXPECT_FALSE(nameHasOwner(m_client.get(), dbus::kTavroService));
}

INSTANTIATE_TEST_SUITE_P(Signals, TavroProgramSignalTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) {
                             return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGINT");
                         });

} // namespace
