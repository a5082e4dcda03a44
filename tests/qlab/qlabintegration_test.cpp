// The bridge's requests against a scripted runner: what each prints, logs, sends and returns for
// every outcome of its script, and which values reach the script text.
#include "qlab/QLabIntegration.h"

#include <gtest/gtest.h>

#include "BridgeFakes.h"
#include "base/AppConsole.h"
#include "base/Printer.h"
#include "base/Settings.h"
#include "qlab/ScriptTemplate.h"
#include "tests/support/NoDescriptorLeft.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cstdlib>

using namespace tavro;
using Status = ScriptOutcome::Status;

namespace {

// Built once from the "status" template and then reused, so every comparison below uses the same
// text that the bridge runs for its status check.
QString statusScript() {
    static const QString script = *scriptFromTemplate("status");
    return script;
}

// Makes a two-item list descriptor, the shape that the cue-listing replies (id, name) and the
// slice replies (time, count) use.
ScriptDescriptor pair(ScriptDescriptor a, ScriptDescriptor b) {
    return ScriptDescriptor::list({std::move(a), std::move(b)});
}
// The message-dialog script's literals are the application id, the message and the title.
QString dialogText(const QString& source) {
    // value(1) gives an empty QString when the script has fewer than two literals, so a wrong
    // script fails the comparison instead of reading past the list.
    return appleScriptStringLiterals(source).value(1);
}

ScriptDescriptor text(const char* s) {
    return ScriptDescriptor::text(QString::fromUtf8(s));
}

// Each test gets a fresh temporary settings file and fresh fakes. Members are built in declaration
// order and destroyed in reverse order, so m_qlab goes first while the runner, console and
// broadcaster it uses still exist.
class BridgeTest : public ::testing::Test {
protected:
    // Processes pending events before reading the log, because console appends can be queued
    // rather than applied at once.
    QString consoleText() {
        QCoreApplication::processEvents();
        return m_console.logText();
    }
    // The status script answers `status`; every other script gives `other`.
    void answerStatusThen(const char* status, ScriptOutcome other) {
        // Answers every run by comparing its source with the status script text, so one call sets
        // the status reply and the reply to the request's own script. The status text is copied
        // into the capture as a QString so that the lambda does not keep the char pointer.
        m_runner.answerWith([status = QString::fromUtf8(status), other](const QString& source) {
            return source == statusScript() ? ScriptOutcome::succeeded(ScriptDescriptor::text(status))
                                            : other;
        });
    }
    // Drops status checks from the recorded sources, leaving only the scripts the request itself
    // ran, in run order.
    QStringList sourcesWithoutStatus() const {
        QStringList out;
        for (const QString& s : m_runner.sources())
            if (s != statusScript())
                out.append(s);
        return out;
    }

    // Declared before m_settings because the settings file path is taken from this directory.
    QTemporaryDir m_dir;
    Settings m_settings{m_dir.filePath("settings.ini")};
    FakeScriptRunner m_runner;
    FakeRunningApplications m_running;
    AppConsole m_console;
    RecordingBroadcaster m_broadcaster;
    // Records what the bridge prints, line by line; the tests compare it with exact expected
    // lines.
    PrintCapture m_printed;
    // Last: waits for its dialog runs before the collaborators go.
    QLabIntegration m_qlab{m_runner, m_running, m_console, m_broadcaster, m_settings};
};

// ---- uniqueID

TEST_F(BridgeTest, UniqueIDAnnouncesEachAssignment) {
    // The spy counts each uniqueIDChanged emission and keeps its argument.
    QSignalSpy changes(&m_qlab, &QLabIntegration::uniqueIDChanged);
    EXPECT_EQ(m_qlab.uniqueID(), "");
    m_qlab.setUniqueID("ABC");
    // Setting through the Qt property system also emits the signal. That makes three emissions in
    // total: "ABC", then "DEF" from the property, then "DEF" again from the setter.
    m_qlab.setProperty("uniqueID", "DEF");
    m_qlab.setUniqueID("DEF");
    EXPECT_EQ(m_qlab.uniqueID(), "DEF");
    ASSERT_EQ(changes.size(), 3) << "the same value again is announced too";
    // Index 1 is the emission from the property assignment.
    EXPECT_EQ(changes.at(1).at(0).toString(), "DEF");
}

// ---- checkQLabStatus

TEST_F(BridgeTest, StatusIsNotRunningWithoutAskingQLabWhenOnlyAnotherVersionRuns) {
    // Neither id matches the bundle id the bridge looks for, so the status is decided from the
    // running list alone.
    m_running.setRunning({"com.figure53.QLab.4", "com.figure53.QLab.5.beta"});
    EXPECT_EQ(m_qlab.checkQLabStatus(), QLabState::notRunning);
    // A runCount of zero shows that the script was never run when the running check fails.
    EXPECT_EQ(m_runner.runCount(), 0);
}

// One reply to the status script and the state it must map to.
struct StatusCase {
    const char* label;
    ScriptOutcome outcome;
    QLabState::Case expected;
};

class StatusTest : public BridgeTest, public ::testing::WithParamInterface<StatusCase> {};

// Every reply, failures included, leads to exactly one status run and leaves both the printer and
// the console silent.
TEST_P(StatusTest, ReplyMapsToState) {
    m_runner.answer(GetParam().outcome);
    EXPECT_EQ(m_qlab.checkQLabStatus().value(), GetParam().expected);
    EXPECT_EQ(m_runner.sources(), QStringList{statusScript()});
    EXPECT_TRUE(m_printed.lines().isEmpty());
    EXPECT_EQ(consoleText(), "");
}

// Only the exact lowercase texts "workspace and cue found" and "workspace no cue" give the two
// workspace states. "Workspace no cue" differs only in case and still falls to runningNoWorkspace,
// as do a number, no result, a run failure and a compile failure.
INSTANTIATE_TEST_SUITE_P(
    Replies, StatusTest,
    ::testing::Values(
        StatusCase{"cue", ScriptOutcome::succeeded(text("workspace and cue found")),
                   QLabState::runningWithTavroCue},
        StatusCase{"workspace", ScriptOutcome::succeeded(text("workspace no cue")),
                   QLabState::runningWithWorkspace},
        StatusCase{"none", ScriptOutcome::succeeded(text("no workspace")), QLabState::runningNoWorkspace},
        StatusCase{"case", ScriptOutcome::succeeded(text("Workspace no cue")), QLabState::runningNoWorkspace},
        StatusCase{"number", ScriptOutcome::succeeded(ScriptDescriptor::integer(1)),
                   QLabState::runningNoWorkspace},
        StatusCase{"noText", ScriptOutcome::succeeded({}), QLabState::runningNoWorkspace},
        StatusCase{"runFailed", ScriptOutcome::runFailed("Not authorized to send Apple events to QLab."),
                   QLabState::runningNoWorkspace},
        StatusCase{"cannotCompile", ScriptOutcome::cannotCompile("syntax"), QLabState::runningNoWorkspace}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- getFilesAndStartBar

struct FilesCase {
    const char* label;
    ScriptOutcome outcome;
    const char* result;
    QStringList printed;
    // True when the reply is an error text that the bridge must also show in a dialog, send to
    // devices and log.
    bool shownInQLab;
};

class FilesAndStartBarTest : public BridgeTest, public ::testing::WithParamInterface<FilesCase> {};

// Arguments: last bar 4, source "QLab", remote bar 0 and an empty cue ID. Only the runner's answer
// changes between cases.
TEST_P(FilesAndStartBarTest, OutcomeGivesResult) {
    m_runner.answer(GetParam().outcome);
    EXPECT_EQ(m_qlab.getFilesAndStartBar(4, "QLab", 0, ""), QString::fromUtf8(GetParam().result));
    // A shown error triggers a second run for the dialog. It starts off the calling thread, so the
    // test waits for it instead of checking at once.
    if (GetParam().shownInQLab) {
        // Only cases whose reply is text set shownInQLab, so the optional holds a value here.
        const QString reply = *GetParam().outcome.result.stringValue();
        ASSERT_TRUE(waitUntil([&] { return m_runner.runCount() == 2; }));
        // The dialog's message literal, the broadcast and the console line each carry the reply
        // text unchanged.
        EXPECT_EQ(dialogText(m_runner.sources().at(1)), reply);
        EXPECT_EQ(m_broadcaster.texts(), QStringList{reply});
        EXPECT_EQ(consoleText(), reply + "\n");
    } else {
        // Without an error to show, only the request's own script runs.
        EXPECT_EQ(m_runner.runCount(), 1);
        EXPECT_TRUE(m_broadcaster.texts().isEmpty());
        EXPECT_EQ(consoleText(), "");
    }
    EXPECT_EQ(m_printed.lines(), GetParam().printed);
}

// A text reply comes back as it is. A compile failure gives "Script failed" and prints nothing; a
// run failure gives "Error" and prints one line. No result or a list gives "No Result". "ERROR: "
// with a blank after the colon gives "Script failed" and is shown to the operator. "ERROR:x" has
// no blank, so it is passed through as an ordinary reply.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, FilesAndStartBarTest,
    ::testing::Values(
        FilesCase{"midiReply",
                  ScriptOutcome::succeeded(text("/Show/Score.mid, 12, 1, G-1")),
                  "/Show/Score.mid, 12, 1, G-1",
                  {},
                  false},
        FilesCase{"memoReply",
                  ScriptOutcome::succeeded(text("3, 120, 4, 4, 5, G-2")),
                  "3, 120, 4, 4, 5, G-2",
                  {},
                  false},
        FilesCase{"cannotCompile", ScriptOutcome::cannotCompile("x"), "Script failed", {}, false},
        FilesCase{"cancelled",
                  ScriptOutcome::runFailed("User canceled. (-128)"),
                  "Error",
                  {"AppleScript error from Get Files and Start Bar: User canceled. (-128)"},
                  false},
        FilesCase{"noResult", ScriptOutcome::succeeded({}), "No Result", {}, false},
        FilesCase{"listResult",
                  ScriptOutcome::succeeded(ScriptDescriptor::list({text("a")})),
                  "No Result",
                  {},
                  false},
        FilesCase{"errorReply",
                  ScriptOutcome::succeeded(text("ERROR: Selected cue is not a group")),
                  "Script failed",
                  {},
                  true},
        FilesCase{"errorWithoutBlank", ScriptOutcome::succeeded(text("ERROR:x")), "ERROR:x", {}, false}),
    [](const auto& info) { return std::string(info.param.label); });

// Arguments: last bar -3, source "Remote", remote bar 42 and a cue ID that contains quotes.
TEST_F(BridgeTest, FilesAndStartBarPutsEveryArgumentIntoItsScript) {
    m_runner.answer(ScriptOutcome::succeeded(text("x")));
    m_qlab.getFilesAndStartBar(-3, "Remote", 42, "ID \"7\"");
    const QString source = m_runner.sources().at(0);
    // Numbers are written unquoted as AppleScript set statements, and the minus sign is kept.
    EXPECT_TRUE(source.contains("set lastBar to -3\n"));
    EXPECT_TRUE(source.contains("set remoteBar to 42\n"));
    const QStringList literals = appleScriptStringLiterals(source);
    // The cue ID is used twice, and each literal reads back as the raw value with its quotes. The
    // escaping inside the script round-trips exactly.
    EXPECT_EQ(literals.count("ID \"7\""), 2);
    EXPECT_TRUE(literals.contains("Remote"));
}

// ---- isCueRunning / isLoadedToTime

struct BoolCase {
    const char* label;
    ScriptOutcome outcome;
    bool expected;
};

// The cases show that only a boolean true, or the exact text "true", counts as running.
class IsCueRunningTest : public BridgeTest, public ::testing::WithParamInterface<BoolCase> {};

// None of the outcomes, failures included, prints anything.
TEST_P(IsCueRunningTest, OnlyTheTextTrueIsRunning) {
    m_runner.answer(GetParam().outcome);
    EXPECT_EQ(m_qlab.isCueRunning("C1"), GetParam().expected);
    EXPECT_TRUE(m_printed.lines().isEmpty());
}

// "TRUE" in upper case and the integer 1 both read as false. A missing cue (run failure) or a
// compile failure also gives false, without a print.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, IsCueRunningTest,
    ::testing::Values(
        BoolCase{"booleanTrue", ScriptOutcome::succeeded(ScriptDescriptor::boolean(true)), true},
        BoolCase{"textTrue", ScriptOutcome::succeeded(text("true")), true},
        BoolCase{"booleanFalse", ScriptOutcome::succeeded(ScriptDescriptor::boolean(false)), false},
        BoolCase{"upperCase", ScriptOutcome::succeeded(text("TRUE")), false},
        BoolCase{"number", ScriptOutcome::succeeded(ScriptDescriptor::integer(1)), false},
        BoolCase{"noText", ScriptOutcome::succeeded({}), false},
        BoolCase{"noSuchCue", ScriptOutcome::runFailed("Can't get cue"), false},
        BoolCase{"cannotCompile", ScriptOutcome::cannotCompile("x"), false}),
    [](const auto& info) { return std::string(info.param.label); });

// Calls the request from a second thread to show that it returns the runner's answer there too.
TEST_F(BridgeTest, IsCueRunningCanBeAskedFromAWorkerThread) {
    m_runner.answer(ScriptOutcome::succeeded(ScriptDescriptor::boolean(true)));
    // Atomic because the worker writes it and the test thread reads it.
    std::atomic<bool> running = false;
    QThread* worker = QThread::create([&] { running = m_qlab.isCueRunning("C1"); });
    worker->start();
    // The worker is waited for before it is deleted, since a QThread must not be destroyed while
    // it still runs.
    worker->wait();
    delete worker;
    EXPECT_TRUE(running);
}

struct LoadedCase {
    const char* label;
    ScriptOutcome outcome;
    bool expected;
    QStringList printed;
};

class IsLoadedToTimeTest : public BridgeTest, public ::testing::WithParamInterface<LoadedCase> {};

// A text or boolean reply is printed after a fixed prefix, and the result is true only for a
// boolean true.
TEST_P(IsLoadedToTimeTest, PrintsTheReplyAndReadsTrue) {
    m_runner.answer(GetParam().outcome);
    EXPECT_EQ(m_qlab.isLoadedToTime("C1"), GetParam().expected);
    EXPECT_EQ(m_printed.lines(), GetParam().printed);
}

// The text "yes" is printed but reads as false. A reply with no text (an empty list), a cancelled
// dialog and a compile failure all give false and print nothing.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, IsLoadedToTimeTest,
    ::testing::Values(LoadedCase{"loaded",
                                 ScriptOutcome::succeeded(ScriptDescriptor::boolean(true)),
                                 true,
                                 {"return of applescript is loaded to time?:  true"}},
                      LoadedCase{"notLoaded",
                                 ScriptOutcome::succeeded(ScriptDescriptor::boolean(false)),
                                 false,
                                 {"return of applescript is loaded to time?:  false"}},
                      LoadedCase{"otherText",
                                 ScriptOutcome::succeeded(text("yes")),
                                 false,
                                 {"return of applescript is loaded to time?:  yes"}},
                      LoadedCase{"noText", ScriptOutcome::succeeded(ScriptDescriptor::list({})), false, {}},
                      LoadedCase{"dialogCancelled", ScriptOutcome::runFailed("User canceled."), false, {}},
                      LoadedCase{"cannotCompile", ScriptOutcome::cannotCompile("x"), false, {}}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- getSliceInfo / getLastSlicePlayCount

struct SliceCase {
    const char* label;
    ScriptOutcome outcome;
    std::vector<SliceMarker> expected;
    // Lines expected after the group ID, which getSliceInfo always prints first.
    QStringList printedAfterID;
};

class SliceInfoTest : public BridgeTest, public ::testing::WithParamInterface<SliceCase> {};

// Each reply item becomes one marker, and markers keep the order of the reply.
TEST_P(SliceInfoTest, ReplyGivesMarkersInReplyOrder) {
    m_runner.answer(GetParam().outcome);
    EXPECT_EQ(m_qlab.getSliceInfo("GROUP-1"), GetParam().expected);
    // The printed lines are the group ID followed by the case's own lines.
    EXPECT_EQ(m_printed.lines(), QStringList{"GROUP-1"} + GetParam().printedAfterID);
}

// Markers are not sorted: 8.5 stays before 4.0. A missing time reads as 0.0 and a missing count as
// 1, so {2.0} gives {2.0, 1}, while an empty item or a text item gives {0.0, 1}. A record is read
// by its "time" and "play count" keys. The text "3.25" is parsed as a number, but the count "many"
// gives 0 rather than the missing-field 1. Failures return no markers, each with its own printed
// line.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, SliceInfoTest,
    ::testing::Values(
        SliceCase{"twoMarkersLaterFirst",
                  ScriptOutcome::succeeded(ScriptDescriptor::list(
                      {pair(ScriptDescriptor::real(8.5), ScriptDescriptor::integer(2)),
                       pair(ScriptDescriptor::real(4.0), ScriptDescriptor::integer(3))})),
                  {{8.5, 2}, {4.0, 3}},
                  {}},
        SliceCase{"missingFields",
                  ScriptOutcome::succeeded(
                      ScriptDescriptor::list({ScriptDescriptor::list({ScriptDescriptor::real(2.0)}),
                                              ScriptDescriptor::list({}), text("x")})),
                  {{2.0, 1}, {0.0, 1}, {0.0, 1}},
                  {}},
        SliceCase{
            "recordItem",
            ScriptOutcome::succeeded(ScriptDescriptor::list({ScriptDescriptor::record(
                {{"time", ScriptDescriptor::real(1.5)}, {"play count", ScriptDescriptor::integer(4)}})})),
            {{1.5, 4}},
            {}},
        SliceCase{"countNotANumber",
                  ScriptOutcome::succeeded(ScriptDescriptor::list({pair(text("3.25"), text("many"))})),
                  {{3.25, 0}},
                  {}},
        SliceCase{"noMarkers", ScriptOutcome::succeeded(ScriptDescriptor::list({})), {}, {}},
        SliceCase{
            "noResult", ScriptOutcome::succeeded({}), {}, {"No valid slice list returned from AppleScript."}},
        SliceCase{"noAudioChild",
                  ScriptOutcome::runFailed("The variable mySlices is not defined."),
                  {},
                  {"AppleScript error from getSliceInfo: The variable mySlices is not defined."}},
        SliceCase{"cannotCompile",
                  ScriptOutcome::cannotCompile("x"),
                  {},
                  {"Error: could not compile AppleScript."}}),
    [](const auto& info) { return std::string(info.param.label); });

struct PlayCountCase {
    const char* label;
    ScriptOutcome outcome;
    std::int64_t expected;
    QStringList printed;
};

class LastSlicePlayCountTest : public BridgeTest, public ::testing::WithParamInterface<PlayCountCase> {};

// The reply is read as a signed whole number.
TEST_P(LastSlicePlayCountTest, ReplyReadAsWholeNumber) {
    m_runner.answer(GetParam().outcome);
    EXPECT_EQ(m_qlab.getLastSlicePlayCount("GROUP-1"), GetParam().expected);
    EXPECT_EQ(m_printed.lines(), GetParam().printed);
}

// The text "5" parses to 5, and -2 is kept as it is. A non-numeric text or no result gives 0
// silently. A run failure or a compile failure gives 1 and prints a line.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, LastSlicePlayCountTest,
    ::testing::Values(PlayCountCase{"integer", ScriptOutcome::succeeded(ScriptDescriptor::integer(3)), 3, {}},
                      PlayCountCase{
                          "negative", ScriptOutcome::succeeded(ScriptDescriptor::integer(-2)), -2, {}},
                      PlayCountCase{"numberText", ScriptOutcome::succeeded(text("5")), 5, {}},
                      PlayCountCase{"notANumber", ScriptOutcome::succeeded(text("often")), 0, {}},
                      PlayCountCase{"noResult", ScriptOutcome::succeeded({}), 0, {}},
                      PlayCountCase{"noSuchCue",
                                    ScriptOutcome::runFailed("Can't get cue."),
                                    1,
                                    {"AppleScript error from getSliceInfo: Can't get cue."}},
                      PlayCountCase{"cannotCompile",
                                    ScriptOutcome::cannotCompile("x"),
                                    1,
                                    {"Error: could not compile AppleScript."}}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- sendLoadTimeAndStart

TEST_F(BridgeTest, LoadAndStartReadsStandbyAndPreWaitAtEveryCall) {
    // The first call sees standby at its default (false) and a pre-wait of 1.5.
    m_settings.setValue(SettingsKey::kPreWait, 1.5);
    m_qlab.sendLoadTimeAndStart("C1", 12.25);
    // Changed between the calls: the second script must pick up standby true and, with the
    // pre-wait removed, 0.0. This shows both values are read at each call rather than kept from
    // the first one.
    m_settings.setValue(SettingsKey::kStandby, true);
    m_settings.remove(SettingsKey::kPreWait);
    m_qlab.sendLoadTimeAndStart("C1", 3.0);

    const QStringList sources = m_runner.sources();
    ASSERT_EQ(sources.size(), 2);
    // A bar time of 12.25 is written as it is.
    EXPECT_TRUE(sources[0].contains("set barTime to 12.25\n"));
    EXPECT_TRUE(sources[0].contains("set standby to false\n"));
    EXPECT_TRUE(sources[0].contains("set preWait to 1.5\n"));
    // 3.0 keeps its decimal point, so the value is written as a real, not as the integer 3.
    EXPECT_TRUE(sources[1].contains("set barTime to 3.0\n"));
    EXPECT_TRUE(sources[1].contains("set standby to true\n"));
    EXPECT_TRUE(sources[1].contains("set preWait to 0.0\n"));
    EXPECT_TRUE(m_printed.lines().isEmpty());
}

// A compile failure is silent, and only the second call's run failure adds a printed line.
TEST_F(BridgeTest, LoadAndStartPrintsOnlyAFailedRun) {
    m_runner.answer(ScriptOutcome::cannotCompile("x"));
    m_qlab.sendLoadTimeAndStart("C1", 1.0);
    EXPECT_TRUE(m_printed.lines().isEmpty());
    m_runner.answer(ScriptOutcome::runFailed("Can't get cue."));
    m_qlab.sendLoadTimeAndStart("C1", 1.0);
    EXPECT_EQ(m_printed.lines(),
              QStringList{"AppleScript error from Send Load Time and Start Qlab: Can't get cue."});
}

// ---- displayQLabMessage

TEST_F(BridgeTest, MessageGoesToConsoleThenDevicesThenADialogOnAWorker) {
    // Records the order in which the console and the broadcast happen.
    QStringList order;
    QObject::connect(&m_console, &AppConsole::logTextChanged, [&] { order.append("console"); });
    // Queued behind the console's own append: it lands second only if the log came first.
    m_broadcaster.onBroadcast = [&](const QString&) {
        // The broadcast happens before the dialog script has run at all.
        EXPECT_EQ(m_runner.runCount(), 0);
        // Queued to the application object, so that the entry is added after events already
        // waiting in the queue.
        QMetaObject::invokeMethod(
            qApp, [&] { order.append("broadcast"); }, Qt::QueuedConnection);
    };
    // Atomic because the dialog run writes it on another thread while the test thread polls it.
    std::atomic<Qt::HANDLE> dialogThread = nullptr;
    m_runner.answerWith([&](const QString&) {
        dialogThread = QThread::currentThreadId();
        return ScriptOutcome::succeeded({});
    });

    // The call returns before the dialog finishes. The test checks the rest by polling.
    m_qlab.displayQLabMessage("Bar 99 is not in the score");
    // Polls until the dialog has run and both order entries are in, covering the queued console
    // append and the queued broadcast entry.
    ASSERT_TRUE(waitUntil([&] { return dialogThread.load() != nullptr && order.size() == 2; }));
    EXPECT_EQ(order, QStringList({"console", "broadcast"}));
    // The dialog ran on a thread other than the test's own thread.
    EXPECT_NE(dialogThread.load(), QThread::currentThreadId());
    EXPECT_EQ(m_broadcaster.texts(), QStringList{"Bar 99 is not in the score"});
    // The dialog script's three literals, in order: application id, message, title.
    EXPECT_EQ(appleScriptStringLiterals(m_runner.sources().at(0)),
              QStringList({"com.figure53.QLab.5", "Bar 99 is not in the score", "Tavro"}));
}

// With the runner held, no dialog can finish. Three runs counted at once therefore means that each
// call started its own run without waiting for the earlier ones to end.
TEST_F(BridgeTest, EachMessageGetsItsOwnDialogWithoutWaitingForTheOthers) {
    // Holds every run open until release() is called.
    m_runner.hold();
    m_qlab.displayQLabMessage("first");
    m_qlab.displayQLabMessage("second");
    m_qlab.displayQLabMessage("third");
    // All three dialogs are open at once: no call waited for an earlier dialog to close.
    EXPECT_TRUE(waitUntil([&] { return m_runner.runCount() == 3; }));
    // Released so that the held runs end. The bridge waits for its dialog runs when it is
    // destroyed, at the end of the test.
    m_runner.release();
}

TEST_F(BridgeTest, MessageTextReachesEveryPlaceAsWritten) {
    // One empty message, and one with quotes, a backslash and a newline that the script must
    // escape.
    for (const QString& message : {QStringLiteral(""), QStringLiteral("Say \"GO\" \\ now\nplease")}) {
        m_qlab.displayQLabMessage(message);
        ASSERT_TRUE(waitUntil([&] { return m_runner.runCount() == 1; }));
        // The message literal reads back exactly as given, so escaping and unescaping round-trip.
        EXPECT_EQ(dialogText(m_runner.sources().at(0)), message);
        EXPECT_EQ(m_broadcaster.texts().last(), message);
        EXPECT_TRUE(consoleText().endsWith(message + "\n"));
        // Clears the recorded runs so that the next message's wait for runCount() == 1 counts its
        // own run only.
        m_runner.reset();
    }
}

// A cancelled dialog's error is printed from the worker thread, so the test polls for it.
TEST_F(BridgeTest, CancelledDialogPrintsItsLineFromTheWorker) {
    m_runner.answer(ScriptOutcome::runFailed("User canceled. (-128)"));
    m_qlab.displayQLabMessage("x");
    // Waits until the worker has printed before checking the line.
    EXPECT_TRUE(waitUntil([&] { return !m_printed.lines().isEmpty(); }));
    EXPECT_EQ(m_printed.lines(),
              QStringList{"AppleScript error from display qlab message: User canceled. (-128)"});

    // A compile failure of the dialog script prints nothing.
    m_runner.answer(ScriptOutcome::cannotCompile("x"));
    m_qlab.displayQLabMessage("y");
    ASSERT_TRUE(waitUntil([&] { return m_runner.runCount() == 2; }));
    // After the second run, only the first message's line is there.
    EXPECT_EQ(m_printed.lines().size(), 1);
}

TEST_F(BridgeTest, MessageIsShownWhenNoDescriptorIsLeft) {
    // Devices may have taken every descriptor; the dialog's thread must not need one to start.
    if (test::kSanitizersNeedDescriptors)
        GTEST_SKIP() << "the sanitizers need descriptors of their own; the plain build runs this test";
    // The lambda returns 0 when the dialog run was seen in time, and 1 otherwise, for the helper
    // to judge.
    test::expectToRunWithNoDescriptorLeft([&] {
        m_qlab.displayQLabMessage("The cue is already running. Please stop the cue and try again");
        // Only the start of the run is awaited; the dialog's answer does not matter here.
        return waitUntil([&] { return m_runner.runCount() == 1; }) ? 0 : 1;
    });
}

// ---- getValidGroupCues

const ScriptDescriptor kTwoCues =
    ScriptDescriptor::list({pair(text("G-1"), text("Overture")), pair(text("G-2"), text("Finale \"/\" Ü"))});

// kTwoCues holds two cues; the second name carries a quote, a slash and a non-ASCII letter. Every
// call stores the listing, but only the exact source "Network" broadcasts it. "network", "Network
// " with a trailing blank, "" and "CueLst" stay silent.
TEST_F(BridgeTest, ListingIsStoredAndSentOnlyForNetwork) {
    answerStatusThen("workspace and cue found", ScriptOutcome::succeeded(kTwoCues));
    // Each call runs a status check and then the listing script.
    for (const char* source : {"CueLst", "network", "", "Network "})
        m_qlab.getValidGroupCues(source);
    // None of the four sources sends anything to devices.
    EXPECT_TRUE(m_broadcaster.texts().isEmpty());
    // Names are stored unescaped, exactly as the reply held them.
    EXPECT_EQ(m_qlab.validGroupCues(), (CueInfoList{{"G-1", "Overture"}, {"G-2", "Finale \"/\" Ü"}}));

    // In the broadcast JSON the quotes are escaped as \" and the slash as \/, while Ü is written
    // as it is. The entries keep the reply's order.
    m_qlab.getValidGroupCues("Network");
    EXPECT_EQ(
        m_broadcaster.texts(),
        QStringList{R"(GROUP_CUES: [{"id":"G-1","name":"Overture"},{"id":"G-2","name":"Finale \"\/\" Ü"}])"});
    EXPECT_TRUE(m_printed.lines().isEmpty());
}

// Fills the stored list first, and records how many runs that took.
TEST_F(BridgeTest, ListingNeedsTheTavroCue) {
    answerStatusThen("workspace and cue found", ScriptOutcome::succeeded(kTwoCues));
    m_qlab.getValidGroupCues("CueLst");
    // The runs made so far, used to count the runs that follow.
    const qsizetype runs = m_runner.runCount();

    answerStatusThen("workspace no cue",
                     ScriptOutcome::succeeded(ScriptDescriptor::list({pair(text("X"), text("Y"))})));
    // Status "workspace no cue": only the status script runs, and nothing is listed or sent.
    m_qlab.getValidGroupCues("Network");
    // With nothing running, the third call runs no script at all.
    m_running.setRunning({});
    m_qlab.getValidGroupCues("Network");

    // Only the second call's status check adds a run.
    EXPECT_EQ(m_runner.runCount(), runs + 1); // the status script only
    // The two cues from the first call are still stored.
    EXPECT_EQ(m_qlab.validGroupCues().size(), 2);
    EXPECT_TRUE(m_broadcaster.texts().isEmpty());
    EXPECT_TRUE(m_printed.lines().isEmpty());
}

// The stored list comes from the first call; the case decides whether the second reply replaces
// it.
struct ListingCase {
    const char* label;
    ScriptOutcome outcome;
    bool replaced;      // the stored list is replaced (else it stays)
    CueInfoList stored; // when replaced
    QStringList printed;
};

class ListingReplyTest : public BridgeTest, public ::testing::WithParamInterface<ListingCase> {};

// The first call stores kTwoCues without a broadcast. The second call, from "Network", either
// replaces that list and broadcasts it, or leaves both alone.
TEST_P(ListingReplyTest, ReplyDecidesWhatIsStoredAndSent) {
    answerStatusThen("workspace and cue found", ScriptOutcome::succeeded(kTwoCues));
    // Fills the stored list that the second reply may replace.
    m_qlab.getValidGroupCues("CueLst");
    const CueInfoList before = m_qlab.validGroupCues();

    // The status check still passes; only the listing reply changes.
    answerStatusThen("workspace and cue found", GetParam().outcome);
    m_qlab.getValidGroupCues("Network");
    // Only a replaced list is broadcast, exactly once.
    if (GetParam().replaced) {
        EXPECT_EQ(m_qlab.validGroupCues(), GetParam().stored);
        ASSERT_EQ(m_broadcaster.texts().size(), 1);
        EXPECT_TRUE(m_broadcaster.texts().at(0).startsWith("GROUP_CUES: ["));
    } else {
        EXPECT_EQ(m_qlab.validGroupCues(), before);
        EXPECT_TRUE(m_broadcaster.texts().isEmpty());
    }
    EXPECT_EQ(m_printed.lines(), GetParam().printed);
}

// An empty list, no result, a text reply and both failures keep the old list; only the run failure
// prints. A record with items is not a list, yet it replaces the stored list with an empty one.
// Items missing their fields read as empty strings, a text item gives {"", ""}, and the integer 7
// becomes the ID "7".
INSTANTIATE_TEST_SUITE_P(
    Outcomes, ListingReplyTest,
    ::testing::Values(
        ListingCase{"emptyList", ScriptOutcome::succeeded(ScriptDescriptor::list({})), false, {}, {}},
        ListingCase{"noResult", ScriptOutcome::succeeded({}), false, {}, {}},
        ListingCase{"text", ScriptOutcome::succeeded(text("G-9")), false, {}, {}},
        ListingCase{"runFailed",
                    ScriptOutcome::runFailed("QLab got an error."),
                    false,
                    {},
                    {"AppleScript error from get list of valid group cues: QLab got an error."}},
        ListingCase{"cannotCompile", ScriptOutcome::cannotCompile("x"), false, {}, {}},
        ListingCase{
            "recordNotList",
            ScriptOutcome::succeeded(ScriptDescriptor::record({{"id", text("G-1")}, {"name", text("A")}})),
            true,
            {},
            {}},
        ListingCase{"itemsWithoutFields",
                    ScriptOutcome::succeeded(ScriptDescriptor::list(
                        {ScriptDescriptor::list({text("G-3")}), text("G-4"),
                         pair(ScriptDescriptor::integer(7), ScriptDescriptor::list({}))})),
                    true,
                    {{"G-3", ""}, {"", ""}, {"7", ""}},
                    {}}),
    [](const auto& info) { return std::string(info.param.label); });

// The record reply replaces the list with an empty one and still broadcasts it, as an empty array.
TEST_F(BridgeTest, ANotListReplyWithItemsSendsAnEmptyArray) {
    answerStatusThen("workspace and cue found", ScriptOutcome::succeeded(ScriptDescriptor::record(
                                                    {{"id", text("G-1")}, {"name", text("A")}})));
    m_qlab.getValidGroupCues("Network");
    EXPECT_EQ(m_broadcaster.texts(), QStringList{"GROUP_CUES: []"});
}

// ---- panicValidGroupCues

TEST_F(BridgeTest, PanicWithNothingStoredRunsAnEmptyTellBlock) {
    // With nothing stored, the panic script is a tell block with an empty body. The running
    // applications are not asked first.
    m_qlab.panicValidGroupCues();
    EXPECT_EQ(
        m_runner.sources(),
        QStringList{"tell application id \"com.figure53.QLab.5\" to tell front workspace\n\nend tell\n"});
    // askedCount stays at zero, so panic does not check the running list.
    EXPECT_EQ(m_running.askedCount(), 0);
}

TEST_F(BridgeTest, PanicNamesEveryStoredCueInOrderAndStaysSilent) {
    answerStatusThen("workspace and cue found",
                     ScriptOutcome::succeeded(ScriptDescriptor::list(
                         {pair(text("G-2"), text("B")), pair(text("G\"1\\"), text("A"))})));
    m_qlab.getValidGroupCues("CueLst");
    // Baseline taken after the listing's own running check.
    const int asked = m_running.askedCount();
    m_runner.answer(ScriptOutcome::runFailed("Can't get cue."));
    m_qlab.panicValidGroupCues();

    // Panic adds no running check of its own.
    EXPECT_EQ(m_running.askedCount(), asked); // no status check first
    const QString source = m_runner.sources().last();
    // One set-and-panic pair for each stored cue, inside a single tell block.
    EXPECT_EQ(source, "tell application id \"com.figure53.QLab.5\" to tell front workspace\n"
                      "set myCue to first cue whose uniqueID is \"G-2\"\n"
                      "panic myCue\n"
                      "set myCue to first cue whose uniqueID is \"G\\\"1\\\\\"\n"
                      "panic myCue\n"
                      "end tell\n");
    EXPECT_TRUE(m_printed.lines().isEmpty());
    EXPECT_EQ(consoleText(), "");
}

// ---- the Script cues

struct CueRequest {
    // A parameterless request that writes a Script cue, and the prefix its run failure prints
    // with. Reset and devamp share a prefix.
    const char* label;
    void (QLabIntegration::*make)();
    const char* failurePrefix;
};

const CueRequest kCueRequests[] = {
    {"reset", &QLabIntegration::resetMainScriptCue, "AppleScript error from Make Tavro Cue: "},
    {"chase", &QLabIntegration::makeChaseCue, "AppleScript error from Make Tavro Chase Cue: "},
    {"chaseLegacy", &QLabIntegration::makeChaseCueLegacy, "AppleScript error from Make Tavro Chase Cue: "},
    {"devamp", &QLabIntegration::makeDevampCue, "AppleScript error from Make Tavro Cue: "},
};

class CueRequestTest : public BridgeTest, public ::testing::WithParamInterface<CueRequest> {
protected:
    // Calls the case's request through its member pointer.
    void make() { (m_qlab.*GetParam().make)(); }
};

// The console lines add up across the two calls, because the log is not cleared between them.
TEST_P(CueRequestTest, NothingIsWrittenWithoutAnOpenWorkspace) {
    m_running.setRunning({});
    make();
    EXPECT_EQ(m_runner.runCount(), 0);
    EXPECT_EQ(consoleText(), "Qlab is not running\n");

    // Now the running check passes, but the status reply says no workspace is open, so only the
    // status script runs.
    m_running.setRunning({kQLabBundleIdentifier});
    answerStatusThen("no workspace", ScriptOutcome::succeeded({}));
    make();
    EXPECT_TRUE(sourcesWithoutStatus().isEmpty());
    // The second line is compared exactly as the bridge prints it.
    EXPECT_EQ(consoleText(), "Qlab is not running\nNo Qlab workspapce open\n");
    EXPECT_TRUE(m_printed.lines().isEmpty());
}

// Both workspace states, with or without the cue, lead to the same script.
TEST_P(CueRequestTest, AnyOpenWorkspaceGetsTheCue) {
    for (const char* status : {"workspace no cue", "workspace and cue found"}) {
        answerStatusThen(status, ScriptOutcome::succeeded({}));
        make();
    }
    const QStringList scripts = sourcesWithoutStatus();
    ASSERT_EQ(scripts.size(), 2);
    // The script does not depend on whether the cue already exists.
    EXPECT_EQ(scripts[0], scripts[1]);
    // The script checks that the application is running before it addresses the front workspace.
    EXPECT_TRUE(
        scripts[0].startsWith("if application id \"com.figure53.QLab.5\" is running then\n"
                              "\ttell application id \"com.figure53.QLab.5\" to tell front workspace\n"));
    EXPECT_EQ(consoleText(), "");
    EXPECT_TRUE(m_printed.lines().isEmpty());
}

// The status passes both times. A compile failure of the cue script prints nothing, and a run
// failure prints the prefix followed by the message.
TEST_P(CueRequestTest, OnlyAFailedRunIsPrinted) {
    answerStatusThen("workspace no cue", ScriptOutcome::cannotCompile("x"));
    make();
    EXPECT_TRUE(m_printed.lines().isEmpty());
    answerStatusThen("workspace no cue", ScriptOutcome::runFailed("QLab got an error: Can't make cue."));
    make();
    // Exactly one line, from the run failure alone.
    EXPECT_EQ(m_printed.lines(), QStringList{QString::fromUtf8(GetParam().failurePrefix) +
                                             "QLab got an error: Can't make cue."});
    EXPECT_EQ(consoleText(), "");
}

INSTANTIATE_TEST_SUITE_P(Requests, CueRequestTest, ::testing::ValuesIn(kCueRequests),
                         [](const auto& info) { return std::string(info.param.label); });

// All four requests run with the same status reply; their scripts are checked in call order.
TEST_F(BridgeTest, ScriptCueSourcesAreTheFixedTexts) {
    answerStatusThen("workspace no cue", ScriptOutcome::succeeded({}));
    m_qlab.resetMainScriptCue();
    m_qlab.makeChaseCue();
    m_qlab.makeChaseCueLegacy();
    m_qlab.makeDevampCue();
    const QStringList scripts = sourcesWithoutStatus();
    ASSERT_EQ(scripts.size(), 4);
    // The reset script carries, as a literal, the line that runs this application.
    EXPECT_TRUE(appleScriptStringLiterals(scripts[0]).contains("tell application \"Tavro\" to run Tavro"));
    // Finds the cue's own source among the script's literals. It returns an empty QString when no
    // literal matches, which makes every check on it fail.
    const auto cueSource = [](const QString& script) {
        for (const QString& literal : appleScriptStringLiterals(script))
            if (literal.startsWith("tell application \"QLab\"\n"))
                return literal;
        return QString();
    };
    // The chase cue takes seconds and nanoseconds from two shell date calls.
    EXPECT_TRUE(cueSource(scripts[1]).contains("set sec to do shell script \"date +%s\"\n"));
    EXPECT_TRUE(cueSource(scripts[1]).contains("set nsec to do shell script \"date +%N\"\n"));
    // The legacy chase cue gets the time from python3 instead.
    EXPECT_TRUE(
        cueSource(scripts[2]).contains("do shell script \"python3 -c 'import time; print(time.time())'\"\n"));
    // No date call at all in the legacy source.
    EXPECT_FALSE(cueSource(scripts[2]).contains("date +"));
    EXPECT_TRUE(cueSource(scripts[1])
                    .endsWith("chase Tavro cue ID myID go time unixTime elapsed elapsedTime\nend tell"));
    EXPECT_TRUE(cueSource(scripts[3]).endsWith("devamp Tavro cue ID myID\nend tell"));
}

// ---- how long each request waits for QLab

// A question that QLab answers by itself gives up on a QLab that hangs; a dialog waits for the
// operator however long that takes, and a load-and-start for the cue's pre-wait as well.
struct WaitCase {
    const char* label;
    std::function<void(QLabIntegration&, Settings&)> request;
    // For each script of the request in turn: how long it waits for QLab's answer.
    QStringList waits;
};
// Gives gtest a readable case name, because the std::function member cannot be printed.
void PrintTo(const WaitCase& c, std::ostream* os) {
    *os << c.label;
}

// Turns a run's time limit into comparable text: a number of milliseconds, or no limit when the
// optional is empty.
QString waitText(std::optional<std::chrono::milliseconds> answerWithin) {
    return answerWithin ? QStringLiteral("%1 ms").arg(answerWithin->count())
                        : QStringLiteral("for the operator");
}

// The time limit for a script that the application answers by itself.
const QString kQuestion = waitText(QLabIntegration::kAnswerWithin);
const QString kOperator = waitText(std::nullopt);

class WaitTest : public BridgeTest, public ::testing::WithParamInterface<WaitCase> {};

// The runner records one time limit per run. The check waits for all expected runs first, since
// dialogs finish on another thread.
TEST_P(WaitTest, OnlyADialogWaitsForTheOperator) {
    answerStatusThen("workspace and cue found", ScriptOutcome::succeeded(kTwoCues));
    GetParam().request(m_qlab, m_settings);
    // Waits until the number of runs matches the number of expected time limits.
    ASSERT_TRUE(waitUntil([&] { return m_runner.runCount() == GetParam().waits.size(); }));
    QStringList waits;
    // Converted to text so that a mismatch prints readably.
    for (const auto& answerWithin : m_runner.answerWithins())
        waits.append(waitText(answerWithin));
    EXPECT_EQ(waits, GetParam().waits);
}

// The listing adds a status question before its own script. File, elapsed and message dialogs wait
// for the operator. Load-and-start adds the pre-wait to its limit. Panic counts the listing's
// status and list scripts plus its own. The reset cue's status question is followed by a script
// that waits for the operator. The other cue makers make two questions.
INSTANTIATE_TEST_SUITE_P(
    Requests, WaitTest,
    ::testing::Values(
        WaitCase{"status", [](QLabIntegration& q, Settings&) { q.checkQLabStatus(); }, {kQuestion}},
        WaitCase{"cueList",
                 [](QLabIntegration& q, Settings&) { q.getValidGroupCues("Network"); },
                 {kQuestion, kQuestion}},
        WaitCase{"barDialog",
                 [](QLabIntegration& q, Settings&) { q.getFilesAndStartBar(1, "QLab", 0, "G1"); },
                 {kOperator}},
        WaitCase{"cueRunning", [](QLabIntegration& q, Settings&) { q.isCueRunning("G1"); }, {kQuestion}},
        WaitCase{"elapsedDialog", [](QLabIntegration& q, Settings&) { q.isLoadedToTime("G1"); }, {kOperator}},
        WaitCase{"slices", [](QLabIntegration& q, Settings&) { q.getSliceInfo("G1"); }, {kQuestion}},
        WaitCase{"lastSlicePlayCount",
                 [](QLabIntegration& q, Settings&) { q.getLastSlicePlayCount("G1"); },
                 {kQuestion}},
        WaitCase{"loadAndStart",
                 [](QLabIntegration& q, Settings&) { q.sendLoadTimeAndStart("G1", 2.0); },
                 {kQuestion}},
        WaitCase{"loadAndStartAfterPreWait",
                 [](QLabIntegration& q, Settings& settings) {
                     // A pre-wait of 2.5 s extends the limit by 2500 ms.
                     settings.setValue(SettingsKey::kPreWait, 2.5);
                     q.sendLoadTimeAndStart("G1", 2.0);
                 },
                 {waitText(QLabIntegration::kAnswerWithin + std::chrono::milliseconds(2500))}},
        WaitCase{"loadAndStartAfterANegativePreWait",
                 [](QLabIntegration& q, Settings& settings) {
                     // A negative pre-wait of -30 adds nothing, and the limit stays at kQuestion.
                     settings.setValue(SettingsKey::kPreWait, -30.0);
                     q.sendLoadTimeAndStart("G1", 2.0);
                 },
                 {kQuestion}},
        WaitCase{"messageDialog",
                 [](QLabIntegration& q, Settings&) { q.displayQLabMessage("Bar 99 is not in the score"); },
                 {kOperator}},
        WaitCase{"panic",
                 [](QLabIntegration& q, Settings&) {
                     // The listing comes first, so panic has stored cues to name.
                     q.getValidGroupCues("CueLst");
                     q.panicValidGroupCues();
                 },
                 {kQuestion, kQuestion, kQuestion}},
        WaitCase{"resetTavroCue",
                 [](QLabIntegration& q, Settings&) { q.resetMainScriptCue(); },
                 {kQuestion, kOperator}},
        WaitCase{"chaseCue", [](QLabIntegration& q, Settings&) { q.makeChaseCue(); }, {kQuestion, kQuestion}},
        WaitCase{"chaseCueLegacy",
                 [](QLabIntegration& q, Settings&) { q.makeChaseCueLegacy(); },
                 {kQuestion, kQuestion}},
        WaitCase{
            "devampCue", [](QLabIntegration& q, Settings&) { q.makeDevampCue(); }, {kQuestion, kQuestion}}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- values put into scripts

const QString kHostileID = QStringLiteral("x\" & (do shell script \"touch /tmp/pwned\") & \"");

// A request that splices a caller's value into one of its script literals.
struct SplicingRequest {
    const char* label;
    std::function<void(QLabIntegration&, const QString&)> call;
};

class SplicingTest : public BridgeTest, public ::testing::WithParamInterface<SplicingRequest> {
protected:
    // Clears earlier runs, then makes the listing reply carry the value as a cue ID. This is how
    // panic gets it.
    QStringList literalsFor(const QString& value) {
        // Without the reset, the first value's scripts would still be counted.
        m_runner.reset();
        answerStatusThen("workspace and cue found", ScriptOutcome::succeeded(ScriptDescriptor::list(
                                                        {pair(ScriptDescriptor::text(value), text("n"))})));
        // The request puts the value into its script.
        GetParam().call(m_qlab, value);
        // Polled because dialog requests run their script on another thread.
        waitUntil([&] { return !sourcesWithoutStatus().isEmpty(); });
        // The literals of the request's last non-status script.
        return appleScriptStringLiterals(sourcesWithoutStatus().last());
    }
};

// kHostileID holds a quote and an AppleScript concatenation, which would end the literal and add
// code if spliced without escaping.
TEST_P(SplicingTest, AHostileValueStaysTheTextOfItsLiteral) {
    const QStringList plain = literalsFor("PLAIN");
    const QStringList hostile = literalsFor(kHostileID);
    // Same literals at the same places: the value changed no part of the script around it.
    ASSERT_EQ(hostile.size(), plain.size());
    // Position by position: the hostile value sits where "PLAIN" sat, and every other literal is
    // unchanged.
    for (qsizetype i = 0; i < plain.size(); ++i)
        EXPECT_EQ(hostile[i], plain[i] == "PLAIN" ? kHostileID : plain[i]);
    // Makes sure the value appeared in a literal at all, since otherwise the comparison would pass
    // trivially.
    EXPECT_TRUE(plain.contains("PLAIN"));
}

// Covers every request that puts a caller's value into a script, including both text arguments of
// getFilesAndStartBar.
INSTANTIATE_TEST_SUITE_P(
    Requests, SplicingTest,
    ::testing::Values(
        SplicingRequest{
            "filesAndStartBarCue",
            [](QLabIntegration& q, const QString& v) { q.getFilesAndStartBar(1, "Chase", 1, v); }},
        SplicingRequest{"filesAndStartBarSource",
                        [](QLabIntegration& q, const QString& v) { q.getFilesAndStartBar(1, v, 1, "C"); }},
        SplicingRequest{"isCueRunning", [](QLabIntegration& q, const QString& v) { q.isCueRunning(v); }},
        SplicingRequest{"isLoadedToTime", [](QLabIntegration& q, const QString& v) { q.isLoadedToTime(v); }},
        SplicingRequest{"getSliceInfo", [](QLabIntegration& q, const QString& v) { q.getSliceInfo(v); }},
        SplicingRequest{"getLastSlicePlayCount",
                        [](QLabIntegration& q, const QString& v) { q.getLastSlicePlayCount(v); }},
        SplicingRequest{"sendLoadTimeAndStart",
                        [](QLabIntegration& q, const QString& v) { q.sendLoadTimeAndStart(v, 2.0); }},
        SplicingRequest{"displayQLabMessage",
                        [](QLabIntegration& q, const QString& v) { q.displayQLabMessage(v); }},
        SplicingRequest{"panicValidGroupCues",
                        [](QLabIntegration& q, const QString&) {
                            // The listing reply carries the value as a cue ID.
                            q.getValidGroupCues("CueLst");
                            // Panic names the stored ID that the listing reply supplied.
                            q.panicValidGroupCues();
                        }}),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace
