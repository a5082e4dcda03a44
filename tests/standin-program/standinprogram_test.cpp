#include "base/Printer.h"
#include "platform/DBusNames.h"
#include "platform/DBusScriptRunner.h"
#include "qlab5-standin/StandInProgram.h"
#include "tests/platform/BusTestSupport.h"

#include <QDialog>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

using namespace tavro;
using namespace tavro::standin;
using namespace tavro::test;

namespace {

// A single workspace with one Group cue is all the first test needs, since it only opens a dialog
// in the front workspace.
const char* const kWorkspace = R"({ "workspaces": [ { "name": "Test", "cueLists": [
  { "name": "Main Cue List", "uniqueID": "L1", "cues": [ { "uniqueID": "G1", "number": "1", "type": "Group" } ] } ] } ] })";

TEST(StandInProgramTest, FinishingAnswersTheOpenDialogsScriptAndReleasesQLabsName) {
    BusConnection programBus;
    BusConnection client;
    TAVRO_REQUIRE_BUS(programBus);
    TAVRO_REQUIRE_BUS(client);
    QTemporaryDir dir;
    QFile file(dir.filePath("workspace.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kWorkspace);
    file.close();

    // Held in a unique_ptr so the program can be destroyed explicitly at the end, after finish()
    // has been checked.
    auto program = std::make_unique<StandInProgram>(programBus.get());
    QString error;
    ASSERT_TRUE(program->start(file.fileName(), &error)) << error.toStdString();
    ASSERT_TRUE(nameHasOwner(client.get(), dbus::kQLabService));

    DBusScriptRunner runner(client.get());
    ScriptOutcome dialogOutcome;
    // The script runs on its own thread because run() waits for the dialog's answer. Calling it
    // here would block the event loop that qWaitFor drives.
    QThread* caller = QThread::create([&] {
        dialogOutcome = runner.run(R"(tell application id "com.figure53.QLab.5" to tell front workspace
	display dialog "Open while the program closes"
end tell)");
    });
    caller->start();
    // Waits until the program's window has a visible QDialog child, so finish() is known to meet
    // an open dialog rather than racing the script's start.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto dialogs = program->window()->findChildren<QDialog*>();
            return std::any_of(dialogs.begin(), dialogs.end(), [](QDialog* d) { return d->isVisible(); });
        },
        kWaitMs));

    // finish() has to answer the open dialog itself; the outcome checked below is the "User
    // canceled." error of a cancelled dialog.
    EXPECT_TRUE(program->finish(kWaitMs));
    // The thread must have finished before it is deleted, and dialogOutcome is read only after
    // that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return caller->isFinished(); }, kWaitMs));
    delete caller;
    EXPECT_EQ(dialogOutcome.status, ScriptOutcome::Status::RunFailed);
    EXPECT_TRUE(dialogOutcome.errorText.contains("User canceled.")) << dialogOutcome.errorText.toStdString();
    EXPECT_FALSE(nameHasOwner(client.get(), dbus::kQLabService));
    program.reset();
}

TEST(StandInProgramTest, WarnsOfAMidiFileCueWhoseFileIsMissingAndServesAllTheSame) {
    BusConnection programBus;
    BusConnection client;
    TAVRO_REQUIRE_BUS(programBus);
    TAVRO_REQUIRE_BUS(client);
    QTemporaryDir dir;
    QFile file(dir.filePath("workspace.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The MIDI File cue names a relative file that the temporary directory doesn't hold. The
    // expected warning shows it resolved against the workspace file's directory, as dir/song.mid.
    file.write(R"({ "workspaces": [ { "name": "Show", "cueLists": [ { "uniqueID": "L1", "cues": [
        { "uniqueID": "G1", "number": "1", "type": "Group", "cues": [
            { "uniqueID": "M1", "number": "1.1", "type": "MIDI File", "fileTarget": "song.mid" } ] } ] } ] } ] })");
    file.close();

    // Created before start() so that the warning printed while loading is recorded.
    PrintCapture printed;
    StandInProgram program(programBus.get());
    QString error;
    ASSERT_TRUE(program.start(file.fileName(), &error)) << error.toStdString();
    const QString warning = QStringLiteral("workspace \"Show\", MIDI File cue 1.1: its file %1 is missing")
                                .arg(dir.filePath("song.mid"));
    // The printed line carries a prefix that the window's message list does not.
    EXPECT_EQ(printed.lines(), QStringList{"QLab 5 stand-in: warning: " + warning});
    EXPECT_EQ(program.window()->messages(), QStringList{warning});
    // Despite the warning the workspace is served: looking up G1 by uniqueID returns its number,
    // "1".
    const ScriptOutcome status =
        DBusScriptRunner(client.get())
            .run(
                R"(tell application "QLab" to tell front workspace to return q number of (first cue whose uniqueID is "G1"))");
    EXPECT_EQ(status.result.stringValue(), "1");
    EXPECT_TRUE(program.finish(kWaitMs));
}

} // namespace
