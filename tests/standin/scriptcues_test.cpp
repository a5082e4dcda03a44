// Script cues: their source runs on a worker thread when the cue starts, and their
// `tell application "Tavro"` commands reach the application through the link.
#include "BridgeScriptFixtures.h"
#include "StandInHarness.h"

#include <QDateTime>
#include <QStandardPaths>

namespace tavro::standin {
namespace {

using namespace fixtures;

// Loads the workspace and records each Script cue's finish as a pair of ID and error text, with
// empty text meaning success.
class ScriptCueTest : public StandInTest {
protected:
    void SetUp() override {
        load();
        // DirectConnection runs the lambda on the emitting thread, and Script cues run on worker
        // threads, so the list is guarded by m_mutex.
        QObject::connect(
            &standIn, &StandIn::scriptCueFinished, &standIn,
            [this](const QString& id, const QString& error) {
                QMutexLocker lock(&m_mutex);
                m_finished.append({id, error});
            },
            Qt::DirectConnection);
    }

    // Waits up to 60 seconds for running Script cues. As an ASSERT in a helper, a timeout fails
    // the test but returns only from this helper.
    void waitForScripts() { ASSERT_TRUE(standIn.waitForScriptCues(60000)); }

    // A copy taken under the lock, so callers compare without racing the worker thread.
    QList<QPair<QString, QString>> finished() {
        QMutexLocker lock(&m_mutex);
        return m_finished;
    }

    // make leaves the new cue selected, so the last selected item is the cue just made.
    QString newestCueId() {
        return runText(QStringLiteral("tell application \"QLab\" to tell front workspace to return uniqueID "
                                      "of last item of (selected as list)"));
    }

    // Makes a Script cue inside the Group G1, after its MIDI File cue, by the given making script.
    QString makeInsideG1(const QString& makingScript) {
        // Selecting M1 makes the new cue go after it inside G1. Depth 1 confirms it became a child
        // of the top-level group rather than a top-level cue.
        standIn.select(QStringLiteral("M1"));
        runOk(makingScript);
        const QString id = newestCueId();
        EXPECT_EQ(row(id).depth, 1);
        return id;
    }

    // Guards m_finished, which is written on worker threads and read on the test thread.
    QMutex m_mutex;
    QList<QPair<QString, QString>> m_finished;
};

// X1 is the main Script cue of the load() workspace. Starting it sends one run with no arguments,
// finishes with no error, and leaves X1 stopped.
TEST_F(ScriptCueTest, theMainCueSendsRun) {
    standIn.start(QStringLiteral("X1"));
    waitForScripts();
    ASSERT_EQ(tavro.calls().size(), 1);
    EXPECT_EQ(tavro.calls()[0].command, QStringLiteral("run"));
    EXPECT_TRUE(tavro.calls()[0].args.isEmpty());
    EXPECT_EQ(finished(), (QList<QPair<QString, QString>>{{QStringLiteral("X1"), QString()}}));
    EXPECT_FALSE(row(QStringLiteral("X1")).running);
}

// Each reset, confirmed by OK, ends with exactly one cue numbered Tavro: a new one rather than X1,
// with the app's name and a reminder dialog. go then runs that selected cue, which sends run.
TEST_F(ScriptCueTest, resetTwiceLeavesOneMainCueThatSendsRun) {
    for (int press = 0; press < 2; ++press) {
        dialogs.push(okReply());
        runOk(resetMainScriptCueScript());
    }
    QStringList numbered;
    for (const auto& r : standIn.cueRows())
        if (r.number == QLatin1String("Tavro"))
            numbered << r.uniqueID;
    ASSERT_EQ(numbered.size(), 1);
    EXPECT_NE(numbered[0], QStringLiteral("X1"));
    EXPECT_EQ(row(numbered[0]).name, QStringLiteral("Tavro Script - created by Tavro App"));
    EXPECT_EQ(dialogs.requests().back().text,
              QStringLiteral("Tavro Cue has been reset - please give it a hotkey trigger!"));

    standIn.go(); // the new cue is the selection
    waitForScripts();
    ASSERT_EQ(tavro.calls().size(), 1);
    EXPECT_EQ(tavro.calls()[0].command, QStringLiteral("run"));
}

// The cue is made before the dialog, so Cancel fails the script yet leaves one cue numbered Tavro.
TEST_F(ScriptCueTest, cancellingTheResetDialogKeepsTheNewCue) {
    dialogs.push(cancelReply());
    EXPECT_EQ(runError(resetMainScriptCueScript()), QStringLiteral("User canceled."));
    int numbered = 0;
    for (const auto& r : standIn.cueRows())
        numbered += r.number == QLatin1String("Tavro");
    EXPECT_EQ(numbered, 1);
}

// G1 is loaded to 12.5 seconds in standby, then started. Its chase cue sends chase with the group
// ID, that elapsed time, and goTime as a Double of epoch seconds.
TEST_F(ScriptCueTest, theChaseCueSendsTheGroupItsTimeAndElapsed) {
    const QString chase = makeInsideG1(makeChaseCueScript());
    EXPECT_EQ(row(chase).name, QStringLiteral("Tavro Chase - put me in your playback group"));
    runOk(loadTimeAndStartScript(QStringLiteral("G1"), 12.5, true, 0.0));

    // before is floored and after gets one extra millisecond, so a goTime in whole seconds or in
    // milliseconds falls in range either way.
    const double before = std::floor(QDateTime::currentMSecsSinceEpoch() / 1000.0);
    standIn.start(QStringLiteral("G1"));
    waitForScripts();
    const double after = (QDateTime::currentMSecsSinceEpoch() + 1) / 1000.0;

    ASSERT_EQ(tavro.calls().size(), 1);
    const auto call = tavro.calls()[0];
    EXPECT_EQ(call.command, QStringLiteral("chase"));
    EXPECT_EQ(call.args.value(QStringLiteral("cueId")), QVariant(QStringLiteral("G1")));
    EXPECT_EQ(call.args.value(QStringLiteral("elapsed")), QVariant(12.5));
    const QVariant goTime = call.args.value(QStringLiteral("goTime"));
    EXPECT_EQ(goTime.typeId(), QMetaType::Double);
    EXPECT_GE(goTime.toDouble(), before);
    EXPECT_LE(goTime.toDouble(), after);
    EXPECT_EQ(finished(), (QList<QPair<QString, QString>>{{chase, QString()}}));
}

// A go on G1 with no load beforehand reports elapsed 0.
TEST_F(ScriptCueTest, aGoInQLabChasesFromTheTop) {
    makeInsideG1(makeChaseCueScript());
    standIn.select(QStringLiteral("G1"));
    standIn.go();
    waitForScripts();
    ASSERT_EQ(tavro.calls().size(), 1);
    EXPECT_EQ(tavro.calls()[0].args.value(QStringLiteral("elapsed")), QVariant(0.0));
    EXPECT_EQ(tavro.calls()[0].args.value(QStringLiteral("cueId")), QVariant(QStringLiteral("G1")));
}

// The legacy chase cue prints its time with python3, so the test skips where python3 cannot be
// found.
TEST_F(ScriptCueTest, theLegacyChaseCueTakesItsTimeFromPython) {
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        GTEST_SKIP() << "python3 is not on PATH";
    makeInsideG1(makeChaseCueScript(true));
    const double before = std::floor(QDateTime::currentMSecsSinceEpoch() / 1000.0);
    standIn.start(QStringLiteral("G1"));
    waitForScripts();
    ASSERT_EQ(tavro.calls().size(), 1);
    // The printed time is text: it reaches the application as the number that the dictionary declares.
    const QVariant goTime = tavro.calls()[0].args.value(QStringLiteral("goTime"));
    EXPECT_EQ(goTime.typeId(), QMetaType::Double);
    EXPECT_GE(goTime.toDouble(), before);
}

TEST_F(ScriptCueTest, aSourceWrittenWithEscapesRunsTheSame) {
    QString source = chaseCueSource(false);
    QString literal = escapeAppleScriptString(source);
    literal.replace(QLatin1Char('\n'), QLatin1String("\\n")).replace(QLatin1Char('\t'), QLatin1String("\\t"));
    const QString making =
        framed(QStringLiteral("\t\tmake type \"Script\"\n\t\tset newCue to last item of (selected as list)\n"
                              "\t\tset script source of newCue to \"") +
               literal + QStringLiteral("\""));
    const QString id = makeInsideG1(making);
    EXPECT_EQ(
        runText(QStringLiteral("tell application \"QLab\" to tell front workspace to return script source of "
                               "(first cue whose uniqueID is \"%1\")")
                    .arg(id)),
        source);
}

// The devamp cue sends devamp with only the group's cueId and no time arguments.
TEST_F(ScriptCueTest, theDevampCueSendsTheGroup) {
    const QString devamp = makeInsideG1(makeDevampCueScript());
    EXPECT_EQ(row(devamp).name, QStringLiteral("Tavro Devamp - Trigger with devamp cue"));
    standIn.start(QStringLiteral("G1"));
    waitForScripts();
    ASSERT_EQ(tavro.calls().size(), 1);
    EXPECT_EQ(tavro.calls()[0].command, QStringLiteral("devamp"));
    EXPECT_EQ(tavro.calls()[0].args, (QVariantMap{{QStringLiteral("cueId"), QStringLiteral("G1")}}));
}

TEST_F(ScriptCueTest, argumentsAreSentAsTheDictionaryDeclaresThem) {
    runOk(QStringLiteral(
        "tell application \"Tavro\"\n  chase Tavro cue ID 42 go time \"12.5\" elapsed \"soon\"\n"
        "  chase Tavro cue ID \"x\"\nend tell"));
    ASSERT_EQ(tavro.calls().size(), 2);
    EXPECT_EQ(tavro.calls()[0].args, (QVariantMap{{QStringLiteral("cueId"), QStringLiteral("42")},
                                                  {QStringLiteral("goTime"), 12.5},
                                                  {QStringLiteral("elapsed"), QStringLiteral("soon")}}));
    EXPECT_EQ(tavro.calls()[1].args, (QVariantMap{{QStringLiteral("cueId"), QStringLiteral("x")}}));
    EXPECT_EQ(runText(QStringLiteral("tell application \"Tavro\" to return run Tavro")),
              QStringLiteral("Tavro!"));
}

// Two failures, both reported as finish errors. With the link unreachable, X1's run fails at run
// time. Then a source ending after run fails to compile at column 32, the first column past tell
// application Tavro to run.
TEST_F(ScriptCueTest, failuresOfAScriptCueAreReported) {
    tavro.setUnreachable(true);
    standIn.start(QStringLiteral("X1"));
    waitForScripts();
    runOk(
        QStringLiteral("tell application \"QLab\" to tell front workspace to set script source of "
                       "(first cue whose uniqueID is \"X1\") to \"tell application \\\"Tavro\\\" to run\""));
    standIn.start(QStringLiteral("X1"));
    waitForScripts();
    EXPECT_EQ(finished(),
              (QList<QPair<QString, QString>>{
                  {QStringLiteral("X1"), QStringLiteral("Tavro got an error: Application isn't running.")},
                  {QStringLiteral("X1"),
                   QStringLiteral("line 1, column 32: Expected \"Tavro\" but found end of script.")}}));
}

// A Script cue reads as running while its source waits in a dialog. panicAll marks it stopped at
// once though the source still waits, and the restart opens a second dialog. Two OKs are queued,
// and exactly two requests at the end show the start while running asked nothing.
TEST_F(ScriptCueTest, aScriptCueRunsWhileItsSourceRunsAndPanicStopsIt) {
    runOk(QStringLiteral("tell application \"QLab\" to tell front workspace to set script source of "
                         "(first cue whose uniqueID is \"X1\") to \"display dialog \\\"wait\\\"\""));
    dialogs.hold();
    dialogs.push(okReply());
    dialogs.push(okReply());
    standIn.start(QStringLiteral("X1"));
    ASSERT_TRUE(dialogs.waitForShowing());
    EXPECT_TRUE(row(QStringLiteral("X1")).running);
    standIn.start(QStringLiteral("X1")); // a running cue does not start twice
    standIn.panicAll();
    EXPECT_FALSE(row(QStringLiteral("X1")).running);
    // Started again while the panicked source still waits: the old run's end leaves the new one running.
    standIn.start(QStringLiteral("X1"));
    // Waits for the second dialog, the one opened by the new run.
    ASSERT_TRUE(dialogs.waitForShowing(2));
    EXPECT_TRUE(row(QStringLiteral("X1")).running);
    dialogs.release();
    waitForScripts();
    EXPECT_FALSE(row(QStringLiteral("X1")).running);
    EXPECT_EQ(dialogs.requests().size(), 2);
}

// The new Script cue is selected, so go runs it. It starts X1, whose run reaches the link, and
// both cues report finishing.
TEST_F(ScriptCueTest, aScriptCueCanStartAnotherScriptCue) {
    runOk(QStringLiteral(
        "tell application \"QLab\" to tell front workspace\n"
        "  make type \"Script\"\n"
        "  set script source of last item of (selected as list) to \"tell application \\\"QLab\\\" to tell "
        "front workspace to start first cue whose uniqueID is \\\"X1\\\"\"\nend tell"));
    standIn.go();
    waitForScripts();
    ASSERT_EQ(tavro.calls().size(), 1);
    EXPECT_EQ(tavro.calls()[0].command, QStringLiteral("run"));
    EXPECT_EQ(finished().size(), 2);
}

// The responder, link and clock are declared outside the block so they outlive the StandIn
// destroyed at its end. The Script cue's 100000-second delay would never pass on the manual clock.
// Closing ends it with a quitting error, and the Tavro line after it never runs.
TEST(StandInLifetime, closingCutsAScriptCuesDelayShort) {
    ManualClock clock;
    ScriptedResponder dialogs;
    FakeTavroLink tavro;
    QString error;
    {
        StandIn standIn(dialogs, tavro, clock);
        ASSERT_TRUE(standIn.loadWorkspaceJson(
            R"({"workspaces": [{"name": "W", "selected": ["S"], "cueLists": [{"cues": [
            {"uniqueID": "S", "type": "Script", "scriptSource": "delay 100000\ntell application \"Tavro\" to run Tavro"}]}]}]})",
            QString(), nullptr));
        QObject::connect(
            &standIn, &StandIn::scriptCueFinished, &standIn,
            [&error](const QString&, const QString& e) { error = e; }, Qt::DirectConnection);
        standIn.go();
        EXPECT_TRUE(standIn.cueRows().front().running);
    } // waits for the Script cue, whose delay ends at once
    EXPECT_EQ(error, QStringLiteral("The delay was cut short: QLab is quitting."));
    EXPECT_TRUE(tavro.calls().isEmpty());
}

} // namespace
} // namespace tavro::standin
