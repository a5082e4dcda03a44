// The commands of remote devices over real loopback connections, with a target that notes each call
// among the printed lines, so that the order of effects and lines shows.
#include "remote/IncomingCommands.h"

#include "base/DeviceMessages.h"
#include "support/ServerFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <poll.h>
#include <thread>
#include <vector>

// Readable texts in failure messages.
void PrintTo(const QString& value, std::ostream* os) {
    *os << '"' << value.toStdString() << '"';
}

using namespace tavro;
using namespace tavro::testing;

namespace {

// Each command's effect on the program arrives through one of these overrides, and each prints one
// "target: ..." line into the same capture as the handler's own lines, so the tests can compare
// the order of effects and printed lines in one list.
class PrintingTarget : public RemoteCommandTarget {
public:
    void panic() override { printLine("target: panic"); }
    void goToRemoteBar(std::int64_t bar) override { printLine("target: go " + QString::number(bar)); }
    void requestCues() override { printLine("target: cues"); }
    void restartCountSilently() override { printLine("target: restart count silently"); }
    // The id is printed just as it arrives, so a trailing line feed, quotes or backslashes stay
    // visible in the expected line.
    void selectCue(const QString& uniqueID) override { printLine("target: select " + uniqueID); }
};

// One scenario: sends go out one by one from a single device, toSender and toOthers are the exact
// bytes the sending device and a second, idle device must end up with, and an empty array means
// nothing at all.
struct CommandCase {
    const char* label;
    std::vector<QByteArray> sends; // each one message: the next is sent after it was handled
    QStringList printed;           // target calls and printed lines, in order
    QByteArray toSender;
    QByteArray toOthers;
};

void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << c.label;
}

// Wires the fixture's server to an IncomingCommands whose broadcaster is the server itself, so
// echoes reach every connection while answers reach only the connection the message came from.
class IncomingCommandsTest : public ServerFixture, public ::testing::WithParamInterface<CommandCase> {
protected:
    void SetUp() override {
        makeServer();
        // Built before the handler is installed and before the server starts, because the handler
        // dereferences m_commands on the first message.
        m_commands = std::make_unique<IncomingCommands>(*m_server, m_target);
        // Counting handled messages lets the test write the next send only after the previous one
        // was dealt with.
        m_server->setMessageHandler([this](Connection& connection, const QString& message) {
            ++m_handled;
            // The answer is printed before it is sent, so the printed list shows where each answer
            // falls among the target calls.
            m_commands->handleMessage(message, [&](const QString& text) {
                printLine("answer: " + text);
                m_server->sendTo(connection, text);
            });
        });
        // A fatal failure inside the helper only returns from the helper; this wrapper makes SetUp
        // stop as well, and gtest then does not run the test body.
        ASSERT_NO_FATAL_FAILURE(startAndWaitReady());
    }

    // The wait in the test counts each appearance of this line as one dealt-with message, so an
    // undecodable send still lets the next send go out.
    static constexpr auto kInvalidUtf8Line = "Received unknown data format or invalid UTF-8 string";

    PrintingTarget m_target;
    std::unique_ptr<IncomingCommands> m_commands;
    int m_handled = 0;
};

TEST_P(IncomingCommandsTest, EachMessageIsHandledAlone) {
    const CommandCase& c = GetParam();
    // The second device never sends; it shows what reaches devices other than the sender.
    auto sender = connectDevice();
    auto other = connectDevice();
    // Cleared after both devices connect, so their connection lines are not part of the expected
    // output.
    m_capture.clear();
    // Waiting after each write keeps every send a message of its own; the split-command cases
    // depend on "BAR_REQ" and "UEST: 7" never arriving together.
    for (std::size_t i = 0; i < c.sends.size(); ++i) {
        sender->write(c.sends[i]);
        // For two sends the condition waits for a total of 1, then for 2.
        ASSERT_TRUE(waitUntil([&] { return m_handled + printed().count(kInvalidUtf8Line) == int(i) + 1; }))
            << dump();
    }
    // Waiting for enough lines and then running the loop 50 ms longer lets any extra line, such as
    // a posted go, appear and fail the exact comparison.
    ASSERT_TRUE(waitUntil([&] { return printed().size() >= c.printed.size(); })) << dump();
    runEventsFor(50);
    EXPECT_EQ(printed(), c.printed) << dump();
    // Waiting for the expected bytes and then comparing after another 50 ms makes stray extra
    // bytes fail too, not only missing ones.
    EXPECT_TRUE(sender->waitForReceived(c.toSender)) << sender->received().toStdString();
    EXPECT_TRUE(other->waitForReceived(c.toOthers)) << other->received().toStdString();
    runEventsFor(50);
    EXPECT_EQ(sender->received(), c.toSender);
    EXPECT_EQ(other->received(), c.toOthers);
    // No command, valid or not, costs either device its connection.
    EXPECT_EQ(m_server->connections().size(), 2);
}

// Quotes and backslashes inside a raw literal; the selection cases expect them unchanged in both
// the target call and the echo, with no unescaping.
const QByteArray kQuotedId = R"(ID "one" \ two\\ end")";

// Commands match case by case at the start of the message, and only the first matches: "STOP
// REQUEST CUES" only panics. The bar prefix is removed wherever it occurs, so "BAR_REQUEST:
// 1BAR_REQUEST: 2" becomes "12" and goes to bar 12, while "BAR_REQUEST: 4STOP " leaves "4STOP ",
// which fails to convert and stops nothing. The conversion accepts a plus sign but rejects a
// leading blank, a trailing line feed and 9223372036854775808, one past the largest bar.
INSTANTIATE_TEST_SUITE_P(
    Commands, IncomingCommandsTest,
    ::testing::Values(
        CommandCase{"StopPanics", {"STOP "}, {"target: panic"}, "", ""},
        CommandCase{"StopWithAnythingAfterTheBlank", {"STOP everything now\n"}, {"target: panic"}, "", ""},
        CommandCase{"StopWithoutTheBlankIsIgnored", {"STOP"}, {}, "", ""},
        CommandCase{"StopInLowerCaseIsIgnored", {"stop "}, {}, "", ""},
        CommandCase{
            "BarRequestGoesThenSaysSo", {"BAR_REQUEST: 12"}, {"target: go 12", "Received Bar: 12"}, "", ""},
        CommandCase{"BarWithAPlusSign", {"BAR_REQUEST: +12"}, {"target: go 12", "Received Bar: 12"}, "", ""},
        CommandCase{
            "NegativeBarIsLeftToTheGo", {"BAR_REQUEST: -3"}, {"target: go -3", "Received Bar: -3"}, "", ""},
        CommandCase{"LargestBar",
                    {"BAR_REQUEST: 9223372036854775807"},
                    {"target: go 9223372036854775807", "Received Bar: 9223372036854775807"},
                    "",
                    ""},
        CommandCase{"BarBeyondTheRange",
                    {"BAR_REQUEST: 9223372036854775808"},
                    {"Could not convert '9223372036854775808' to Int"},
                    "",
                    ""},
        CommandCase{
            "LineFeedAfterTheBar", {"BAR_REQUEST: 12\n"}, {"Could not convert '12\n' to Int"}, "", ""},
        CommandCase{"BlankBeforeTheBar", {"BAR_REQUEST:  12"}, {"Could not convert ' 12' to Int"}, "", ""},
        CommandCase{"NothingAfterTheColon", {"BAR_REQUEST: "}, {"Could not convert '' to Int"}, "", ""},
        CommandCase{"NoBlankAfterTheColonIsIgnored", {"BAR_REQUEST:12"}, {}, "", ""},
        CommandCase{"EveryOccurrenceOfThePrefixIsRemoved",
                    {"BAR_REQUEST: 1BAR_REQUEST: 2"},
                    {"target: go 12", "Received Bar: 12"},
                    "",
                    ""},
        CommandCase{"RequestCues", {"REQUEST CUES"}, {"target: cues"}, "", ""},
        CommandCase{"RequestCuesWithALineFeedIsIgnored", {"REQUEST CUES\n"}, {}, "", ""},
        CommandCase{"RequestCuesAfterABlankIsIgnored", {" REQUEST CUES"}, {}, "", ""},
        CommandCase{
            "TwoCommandsInOneMessageOnlyTheFirstMatch", {"STOP REQUEST CUES"}, {"target: panic"}, "", ""},
        CommandCase{"BarRequestThenStopInOneMessageIsNoNumber",
                    {"BAR_REQUEST: 4STOP "},
                    {"Could not convert '4STOP ' to Int"},
                    "",
                    ""},
        CommandCase{
            "ACommandSplitInTwoSendsIsTwoMessagesThatMatchNothing", {"BAR_REQ", "UEST: 7"}, {}, "", ""},
        CommandCase{"ACommandSplitAfterItsPrefixIsANumberlessRequest",
                    {"BAR_REQUEST: ", "7"},
                    {"Could not convert '' to Int"},
                    "",
                    ""},
        CommandCase{"RemoteSelectedIsEchoedToEveryDeviceThenSelected",
                    {"REMOTE_SELECTED: G1"},
                    {"target: select G1"},
                    "REMOTE_SELECTED: G1",
                    "REMOTE_SELECTED: G1"},
        CommandCase{"RemoteSelectedWithQuotesAndBackslashesIsKeptAsItStands",
                    {"REMOTE_SELECTED: " + kQuotedId},
                    {"target: select " + QString::fromUtf8(kQuotedId)},
                    "REMOTE_SELECTED: " + kQuotedId,
                    "REMOTE_SELECTED: " + kQuotedId},
        CommandCase{"RemoteSelectedKeepsALineFeed",
                    {"REMOTE_SELECTED: G1\n"},
                    {"target: select G1\n"},
                    "REMOTE_SELECTED: G1\n",
                    "REMOTE_SELECTED: G1\n"},
        CommandCase{"RemoteSelectedNonAscii",
                    {"REMOTE_SELECTED: \xc3\x87" "a \xe2\x99\xa9"},
                    {QString::fromUtf8("target: select \xc3\x87" "a \xe2\x99\xa9")},
                    "REMOTE_SELECTED: \xc3\x87" "a \xe2\x99\xa9",
                    "REMOTE_SELECTED: \xc3\x87" "a \xe2\x99\xa9"},
        CommandCase{"RemoteSelectedRemovesEveryOccurrenceButEchoesTheWhole",
                    {"REMOTE_SELECTED: REMOTE_SELECTED: G1"},
                    {"target: select G1"},
                    "REMOTE_SELECTED: REMOTE_SELECTED: G1",
                    "REMOTE_SELECTED: REMOTE_SELECTED: G1"},
        CommandCase{"InvalidUtf8ThenAValidCommand",
                    {"\xff\xfeREQUEST CUES", "REQUEST CUES"},
                    {"Received unknown data format or invalid UTF-8 string", "target: cues"},
                    "",
                    ""},
        CommandCase{"HandshakeRestartsTheCountAndIsAnsweredToTheSenderOnly",
                    {kHandshakeRequest},
                    {"target: restart count silently", QString("answer: ") + kHandshakeAnswer},
                    kHandshakeAnswer,
                    ""},
        CommandCase{"HandshakeWithALineFeedIsIgnored", {QByteArray(kHandshakeRequest) + "\n"}, {}, "", ""},
        CommandCase{"HandshakeInLowerCaseIsIgnored", {QByteArray(kHandshakeRequest).toLower()}, {}, "", ""},
        CommandCase{"TheAnswerWordIsNoRequest", {kHandshakeAnswer}, {}, "", ""},
        CommandCase{"AnythingElseIsIgnoredWithoutAWord", {"HELLO"}, {}, "", ""},
        CommandCase{"AStatusTextFromADeviceIsIgnored", {"BAR: 1.1 0.0"}, {}, "", ""}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return info.param.label; });

// Directly, without a server: what happens inside the handler and what only after it.
class IncomingCommandsOrderTest : public ::testing::Test {
protected:
    // Stands in for the server: a broadcast becomes a printed line, so its place next to
    // "returned" shows whether it happened inside the handler.
    struct RecordingBroadcaster : Broadcaster {
        void broadcast(const QString& text) override { printLine("broadcast: " + text); }
    };
    PrintCapture m_capture;
    PrintingTarget m_target;
    RecordingBroadcaster m_devices;
    // Declared after the broadcaster and the target it refers to, because members are built in
    // declaration order; the capture, declared first, is built before anything prints and
    // destroyed last.
    IncomingCommands m_commands{m_devices, m_target};
    // The "returned" line marks the end of each call, so lines before it happened inside
    // handleMessage and lines after it were posted.
    void handle(const QString& message) {
        m_commands.handleMessage(message, [](const QString& text) { printLine("answer: " + text); });
        printLine("returned");
    }
};

TEST_F(IncomingCommandsOrderTest, TheGoAndTheSelectionComeAfterTheHandlerReturnsTheRestWithinIt) {
    handle("BAR_REQUEST: 5");
    handle("REMOTE_SELECTED: G2");
    handle("STOP ");
    handle("REQUEST CUES");
    handle(kHandshakeRequest);
    // The bar request prints nothing inside the call; the selection broadcasts its echo inside the
    // call but selects later; stop, cue request and handshake act at once, and the handshake
    // restarts the count before it answers.
    EXPECT_EQ(m_capture.lines(),
              QStringList({"returned", "broadcast: REMOTE_SELECTED: G2", "returned", "target: panic",
                           "returned", "target: cues", "returned", "target: restart count silently",
                           QString("answer: ") + kHandshakeAnswer, "returned"}));
    // Running the posted events adds the go with its "Received Bar" line and then the selection,
    // in the order they were posted; mid(10) skips the ten lines checked above.
    QCoreApplication::processEvents();
    EXPECT_EQ(m_capture.lines().mid(10),
              QStringList({"target: go 5", "Received Bar: 5", "target: select G2"}));
}

TEST_F(IncomingCommandsOrderTest, PostedEffectsAreDroppedWhenTheCommandsGoAway) {
    {
        // Destroyed before the event loop runs, so its posted go has no object left to run on.
        IncomingCommands commands(m_devices, m_target);
        commands.handleMessage("BAR_REQUEST: 5", nullptr);
    }
    QCoreApplication::processEvents();
    // Not even the "Received Bar" line appears: the whole posted step is dropped, not just the
    // call on the target.
    EXPECT_TRUE(m_capture.lines().isEmpty());
}

// Installed on the server, the answer reaches the sending device through its own connection.
class InstalledCommandsTest : public ServerFixture {};

TEST_F(InstalledCommandsTest, TheHandshakeAnswerGoesToTheSenderAndTheEchoToEveryone) {
    makeServer();
    PrintingTarget target;
    IncomingCommands commands(*m_server, target);
    // installOn makes the server hand each message to these commands, with answers going back
    // through the sending connection, which replaces the hand-written handler used above.
    commands.installOn(*m_server);
    ASSERT_NO_FATAL_FAILURE(startAndWaitReady());
    auto first = connectDevice();
    auto second = connectDevice();
    second->write(kHandshakeRequest);
    EXPECT_TRUE(second->waitForReceived(kHandshakeAnswer));
    first->write("REMOTE_SELECTED: G3");
    EXPECT_TRUE(first->waitForReceived("REMOTE_SELECTED: G3"));
    // The second device gets the handshake answer and then the echo, showing that broadcasts reach
    // it as well and arrive after its own answer.
    EXPECT_TRUE(second->waitForReceived(QByteArray(kHandshakeAnswer) + "REMOTE_SELECTED: G3"));
    // The selection is posted, so it is waited for after the echo has already arrived.
    ASSERT_TRUE(waitUntil([&] { return printed().contains("target: select G3"); })) << dump();
    // The first device got only the echo, never the answer meant for the second device.
    EXPECT_EQ(first->received(), "REMOTE_SELECTED: G3");
}

// A device that talks, as a tablet app does: each command gets its answer, and the next broadcast (the
// count's next "BAR: ") follows at once. While the device talks, its system delays the acknowledgement
// of what it receives by up to 40 ms; a server that held a message back until the message before it was
// acknowledged would make the count stutter by that much after every command.
struct TalkCase {
    const char* label;
    QByteArray command;
    // Empty would mean the broadcast arrives on its own; both cases here send an answer first.
    QByteArray answer; // what the command sends back to the device before the broadcast
};

void PrintTo(const TalkCase& c, std::ostream* os) {
    *os << c.label;
}

class TalkingDeviceTest : public ServerFixture, public ::testing::WithParamInterface<TalkCase> {};

TEST_P(TalkingDeviceTest, TheNextBroadcastFollowsTheAnswerWithoutWaitingForTheDevicesAcknowledgement) {
    const TalkCase& c = GetParam();
    // With 15 gaps the median below is the 8th smallest, so up to 7 slow rounds cannot move it.
    constexpr int kRounds = 15;
    std::vector<QByteArray> bars;
    // Round r expects the bar r + 1, so round 0 waits for "BAR: 1.1 0.0".
    for (int round = 0; round < kRounds; ++round)
        bars.push_back(barMessage(round + 1, 1, 0.0).toUtf8());

    makeServer();
    PrintingTarget target;
    IncomingCommands commands(*m_server, target);
    std::size_t handled = 0;
    // The answer and the next bar leave the server within the same handler call; the counter stops
    // broadcasting once every bar has been sent.
    m_server->setMessageHandler([&](Connection& connection, const QString& message) {
        commands.handleMessage(message, [&](const QString& text) { m_server->sendTo(connection, text); });
        if (handled < bars.size())
            m_server->broadcast(QString::fromUtf8(bars[handled++]));
    });
    ASSERT_NO_FATAL_FAILURE(startAndWaitReady());

    // The device sends its next command as soon as it has the broadcast, and notes how long the
    // broadcast came after the answer.
    std::vector<double> gapsMs;
    QByteArray problem;
    std::atomic<bool> done = false;
    // A raw socket rather than a Device, so the thread can block in poll and take time stamps
    // while the main thread runs the event loop.
    const int fd = connectLoopback(m_port);
    ASSERT_GE(fd, 0);
    std::thread device([&] {
        using Clock = std::chrono::steady_clock;
        for (int round = 0; round < kRounds && problem.isEmpty(); ++round) {
            ::send(fd, c.command.constData(), std::size_t(c.command.size()), MSG_NOSIGNAL);
            const QByteArray expected = c.answer + bars[std::size_t(round)];
            QByteArray got;
            Clock::time_point answerAt;
            while (got.size() < expected.size()) {
                pollfd readable{fd, POLLIN, 0};
                char buffer[4096];
                // A timeout or error gives -1 and an orderly close gives 0; either ends the round
                // with a problem.
                const ssize_t n = ::poll(&readable, 1, 30000) == 1 ? ::recv(fd, buffer, sizeof buffer, 0) : -1;
                if (n <= 0) {
                    problem = "nothing more came in round " + QByteArray::number(round);
                    break;
                }
                // Taken before the append, so answerAt is set only on the read that first
                // completes the answer; if answer and bar come in one read, the gap is close to 0.
                const bool hadAnswer = got.size() >= c.answer.size();
                got.append(buffer, n);
                if (!hadAnswer && got.size() >= c.answer.size())
                    answerAt = Clock::now();
            }
            if (problem.isEmpty() && got != expected)
                problem = "round " + QByteArray::number(round) + " got " + got;
            if (problem.isEmpty())
                gapsMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - answerAt).count());
        }
        done = true;
    });
    // The wait runs the server's event loop; the shutdown then wakes a poll or recv that still
    // waits, so join cannot hang, and close waits for join so the thread never uses a closed
    // descriptor.
    const bool finished = waitUntil([&] { return done.load(); }, 120000);
    ::shutdown(fd, SHUT_RDWR);
    device.join();
    ::close(fd);
    // Asserted only after the join, so the thread never outlives the problem and gapsMs that it
    // writes.
    ASSERT_TRUE(finished);
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();

    // Held back, the broadcast comes no sooner than the device's delayed acknowledgement, 40 ms at the
    // least; sent at once, it comes with the answer or a moment after it. The median leaves out the
    // rounds in which the device acknowledged at once, and those in which the machine was busy.
    std::sort(gapsMs.begin(), gapsMs.end());
    // An empty problem means all 15 rounds added a gap, so the index 7 is always in range.
    const double median = gapsMs[gapsMs.size() / 2];
    // 20 ms is half the 40 ms delayed acknowledgement, so holding each broadcast back would put
    // the median above it.
    EXPECT_LT(median, 20.0) << "gaps from the answer to the broadcast, in ms: "
                            << ::testing::PrintToString(gapsMs);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, TalkingDeviceTest,
    ::testing::Values(TalkCase{"SelectionEchoedToEveryDevice", "REMOTE_SELECTED: G3", "REMOTE_SELECTED: G3"},
                      TalkCase{"HandshakeAnswerToTheSenderOnly", kHandshakeRequest, kHandshakeAnswer}),
    [](const ::testing::TestParamInfo<TalkCase>& info) { return info.param.label; });

// A device that sends one command and then closes its sending side (`nc -N`, or a tablet that
// shuts its writes) still gets the answer, whether to it alone or to everyone, and only then is
// closed and forgotten.
struct HalfCloseCase {
    const char* label;
    QByteArray command;
    QByteArray toSender;
    QByteArray toOthers;
};

void PrintTo(const HalfCloseCase& c, std::ostream* os) {
    *os << c.label;
}

// Longer than the system takes at once, so that most of it still waits when the device's end is read.
const QByteArray kLongCueList = [] {
    // Built once during static initialization; entries are appended until the list reaches 8 MiB,
    // which is 8388608 bytes.
    QByteArray list = "GROUP_CUES: [";
    for (int i = 0; list.size() < 8 * 1024 * 1024; ++i)
        list += "{\"id\":\"G" + QByteArray::number(i) + "\",\"name\":\"Song\"},";
    return list + "]";
}();

class HalfClosingDeviceTest : public ServerFixture, public ::testing::WithParamInterface<HalfCloseCase> {
protected:
    // Sends the cue list to every device, as the bridge does for REQUEST CUES.
    struct ListingTarget : PrintingTarget {
        // Prints the target line through the base class, then broadcasts the long list to every
        // device, including one that has already shut its sending side.
        void requestCues() override {
            PrintingTarget::requestCues();
            server->broadcast(QString::fromUtf8(kLongCueList));
        }
        // Stays null until the test sets it, which must happen before any REQUEST CUES is handled.
        TCPServer* server = nullptr;
    };

    ListingTarget m_target;
};

TEST_P(HalfClosingDeviceTest, GetsItsAnswerBeforeItIsClosedAndForgotten) {
    const HalfCloseCase& c = GetParam();
    makeServer();
    // Set before the commands are installed, since requestCues dereferences it.
    m_target.server = m_server.get();
    IncomingCommands commands(*m_server, m_target);
    commands.installOn(*m_server);
    ASSERT_NO_FATAL_FAILURE(startAndWaitReady());
    auto sender = connectDevice();
    auto other = connectDevice();
    m_capture.clear();

    sender->write(c.command);
    // The server reads the command and then the end of the stream, which it treats as a closed
    // connection.
    sender->shutdownSending();
    // The end of the stream prints this line and removes the connection from the list, while what
    // it still owes the device keeps going out.
    ASSERT_TRUE(waitUntil([&] { return printed().contains("Connection closed or error occurred"); }))
        << dump();
    EXPECT_EQ(endpoints(), QStringList{other->endpoint()}) << "forgotten once its command was handled";
    // left(200) keeps a failure message short when the expected bytes are the 8 MiB list.
    EXPECT_TRUE(sender->waitForReceived(c.toSender)) << sender->received().left(200).toStdString();
    // Only after its answer has gone out does the server close the connection.
    EXPECT_TRUE(waitUntil([&] { return sender->closedByServer(); }));
    EXPECT_TRUE(other->waitForReceived(c.toOthers)) << other->received().left(200).toStdString();
    // No send was cut short by the device's half close, even with most of the long list still
    // pending.
    EXPECT_TRUE(linesStartingWith(printed(), "Send failed: ").isEmpty()) << dump();

    // A later broadcast reaches only the remaining device; the sender, already forgotten, gets
    // nothing more.
    m_server->broadcast("BPB: 3");
    EXPECT_TRUE(other->waitForReceived(c.toOthers + "BPB: 3"));
    runEventsFor(50);
    EXPECT_EQ(sender->received(), c.toSender);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, HalfClosingDeviceTest,
    ::testing::Values(HalfCloseCase{"HandshakeAnswerToTheSenderOnly", kHandshakeRequest, kHandshakeAnswer,
                                    ""},
                      HalfCloseCase{"SelectionEchoedToEveryDevice", "REMOTE_SELECTED: G3",
                                    "REMOTE_SELECTED: G3", "REMOTE_SELECTED: G3"},
                      HalfCloseCase{"LongCueListToEveryDevice", "REQUEST CUES", kLongCueList, kLongCueList}),
    [](const ::testing::TestParamInfo<HalfCloseCase>& info) { return info.param.label; });

} // namespace
