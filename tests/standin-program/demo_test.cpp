// The demo workspace is what an operator first tries: its music cues must make the bar maps and
// slices that their names promise.
#include "base/Clock.h"
#include "base/Printer.h"
#include "engine/BarMaps.h"
#include "qlab5-standin/StandIn.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <gtest/gtest.h>

#include <cmath>

using namespace tavro;

namespace {

// Every demo path below is built from this directory.
const QString kDemoDir = QStringLiteral(TAVRO_DEMO_DIR);

// Depth-first search through cues and their nested "cues" arrays. It returns the first cue whose
// uniqueID matches, or an empty object when none does; callers then read missing keys from that
// empty object.
QJsonObject cueWithID(const QJsonArray& cues, const QString& id) {
    for (const auto& value : cues) {
        const QJsonObject cue = value.toObject();
        if (cue.value("uniqueID").toString() == id)
            return cue;
        // A cue without children yields an empty array, which ends the recursion there.
        const QJsonObject inside = cueWithID(cue.value("cues").toArray(), id);
        if (!inside.isEmpty())
            return inside;
    }
    return {};
}

class DemoWorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        QFile file(kDemoDir + "/demo-workspace.json");
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QJsonParseError error;
        const auto doc = QJsonDocument::fromJson(file.readAll(), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
        // Only the first workspace's first cue list is read. A missing level yields an empty
        // array, and the next assertion fails.
        m_cues = doc.object()["workspaces"][0]["cueLists"][0]["cues"].toArray();
        ASSERT_FALSE(m_cues.isEmpty());
    }
    QJsonArray m_cues;
};

TEST_F(DemoWorkspaceTest, TheMidiCueChangesTempoAndMetreOnItsBarLines) {
    const QJsonObject midi = cueWithID(m_cues, "M1");
    EXPECT_EQ(midi["type"].toString(), "MIDI File");
    EXPECT_EQ(midi["notes"].toString(), "5"); // the score starts at bar 5
    PrintCapture printed;
    // PrintCapture collects what the loader prints while it lives, so the next check sees exactly
    // the one line.
    const BarMap map = barTimesFromSMF((kDemoDir + "/" + midi["fileTarget"].toString()).toStdString());
    EXPECT_EQ(printed.lines(), QStringList{"Loaded MIDI file"});
    ASSERT_EQ(map.size(), 41u); // 40 bars and the closing line

    // Checkpoints at metre changes. Bar 9 starts at 16.0 with 3 beats, bar 17 at 31.0 with 6, and
    // bar 25 at 49.0 back to 4. Index 40 is the closing line at 81.0.
    struct Expected {
        std::size_t index;
        double time;
        std::int64_t beats;
    };
    for (const Expected& e :
         {Expected{0, 0.0, 4}, Expected{1, 2.0, 4}, Expected{8, 16.0, 3}, Expected{9, 17.875, 3},
          Expected{16, 31.0, 6}, Expected{24, 49.0, 4}, Expected{32, 61.8, 4}, Expected{40, 81.0, 4}}) {
        // Index i holds bar i + 1, so bars count from 1.
        EXPECT_EQ(map[e.index].bar, static_cast<std::int64_t>(e.index + 1));
        EXPECT_DOUBLE_EQ(map[e.index].time, e.time) << "bar " << e.index + 1;
        EXPECT_EQ(map[e.index].beats, e.beats) << "bar " << e.index + 1;
    }
    // The cue plays the whole score.
    EXPECT_DOUBLE_EQ(midi["duration"].toDouble(), map.back().time);
}

TEST_F(DemoWorkspaceTest, TheMemoCuesSlicesLieOnBarLinesAndRepeatASection) {
    // The memo's notes hold four comma-separated fields. Fields 2 and 3 are read as integers and
    // field 1 as a double; field 0 is not read here.
    const QStringList notes = cueWithID(m_cues, "N2")["notes"].toString().split(',');
    ASSERT_EQ(notes.size(), 4);
    const BarMap map = constantTempoBarTimes(notes[2].trimmed().toLongLong(), notes[3].trimmed().toLongLong(),
                                             notes[1].toDouble());
    ASSERT_FALSE(map.empty());

    const QJsonObject audio = cueWithID(m_cues, "A2");
    const QJsonArray markers = audio["sliceMarkers"].toArray();
    ASSERT_FALSE(markers.isEmpty());
    bool repeats = false;
    for (const auto& marker : markers) {
        // Each marker is an array: element 0 is the slice time, and element 1 is a count that the
        // test reads as a repeat when it is above 1.
        const double time = marker[0].toDouble();
        const bool onALine =
            std::any_of(map.begin(), map.end(), [&](const BarTime& b) { return b.time == time; });
        EXPECT_TRUE(onALine) << "slice at " << time;
        repeats = repeats || marker[1].toInt() > 1;
    }
    EXPECT_TRUE(repeats);
}

TEST_F(DemoWorkspaceTest, HoldsTheTavroCueAndAGroupThatIsNotAMusicCue) {
    const QJsonObject script = cueWithID(m_cues, "T1");
    EXPECT_EQ(script["number"].toString(), "Tavro");
    EXPECT_EQ(script["scriptSource"].toString(), "tell application \"Tavro\" to run Tavro");
    // No child of group G3 may be a MIDI File or Memo cue. A missing G3 gives an empty loop and
    // passes.
    for (const auto& child : cueWithID(m_cues, "G3")["cues"].toArray()) {
        const QString type = child.toObject()["type"].toString();
        EXPECT_NE(type, "MIDI File");
        EXPECT_NE(type, "Memo");
    }
}

class NoDialogs final : public standin::DialogResponder {
public:
    // Answers every dialog with a default-built reply.
    standin::DialogReply ask(const standin::DialogRequest&) override { return {}; }
};

class NoTavro final : public standin::TavroLink {
public:
    // Every command to the application fails, so nothing here depends on a running application.
    ScriptOutcome send(const QString&, const QVariantMap&) override { return ScriptOutcome::runFailed("no"); }
};

TEST(DemoWorkspaceInTheStandInTest, LoadsAndFindsItsMidiFile) {
    NoDialogs dialogs;
    NoTavro tavro;
    ManualClock clock;
    standin::StandIn standIn(dialogs, tavro, clock);
    QString error;
    ASSERT_TRUE(standIn.loadWorkspaceFile(kDemoDir + "/demo-workspace.json", &error)) << error.toStdString();
    EXPECT_EQ(standIn.frontWorkspaceName(), "Tavro Demo");

    const ScriptOutcome path =
        standIn.run(R"(tell application id "com.figure53.QLab.5" to tell front workspace
	set midiCue to first cue whose uniqueID is "M1"
	return POSIX path of (file target of midiCue)
end tell)");
    ASSERT_EQ(path.status, ScriptOutcome::Status::Succeeded) << path.errorText.toStdString();
    // The fileTarget is joined to kDemoDir above, so the result must be that file's absolute path
    // inside the demo directory.
    EXPECT_EQ(path.result.stringValue(), QDir(kDemoDir).absoluteFilePath("demo.mid"));
}

// The demo's dialog cue: the operator answers a real dialog, and the answer steers the cue.
class AnsweringDialogs final : public standin::DialogResponder {
public:
    explicit AnsweringDialogs(standin::DialogReply reply) : m_reply(std::move(reply)) {}
    // ask and requests() may run on different threads, so both take m_mutex; it is mutable so that
    // the const requests() can lock it.
    standin::DialogReply ask(const standin::DialogRequest& request) override {
        QMutexLocker lock(&m_mutex);
        m_requests.append(request);
        return m_reply;
    }
    QList<standin::DialogRequest> requests() const {
        QMutexLocker lock(&m_mutex);
        return m_requests;
    }

private:
    const standin::DialogReply m_reply;
    mutable QMutex m_mutex;
    QList<standin::DialogRequest> m_requests;
};

// What one run of the dialog cue left behind, gathered after the script cues have finished.
struct DialogCueRun {
    QList<standin::DialogRequest> requests;
    QString error;
    QString name;
    bool overtureRunning = false;
};

DialogCueRun runTheDialogCue(const standin::DialogReply& reply) {
    AnsweringDialogs dialogs(reply);
    NoTavro tavro;
    ManualClock clock;
    standin::StandIn standIn(dialogs, tavro, clock);
    DialogCueRun run;
    QString loadError;
    EXPECT_TRUE(standIn.loadWorkspaceFile(kDemoDir + "/demo-workspace.json", &loadError))
        << loadError.toStdString();
    // DirectConnection stores the error in the emitting thread at once, without waiting for an
    // event loop to deliver it.
    QObject::connect(
        &standIn, &standin::StandIn::scriptCueFinished, &standIn,
        [&run](const QString&, const QString& error) { run.error = error; }, Qt::DirectConnection);
    // Selecting D4 and pressing go starts the dialog cue. waitForScriptCues then allows it up to
    // 30000 ms to finish.
    standIn.select("D4");
    standIn.go();
    EXPECT_TRUE(standIn.waitForScriptCues(30000));
    run.requests = dialogs.requests();
    // The rows give back D4's name, which carries the typed answer, and G1's running flag, which
    // shows whether the cue went on.
    for (const auto& row : standIn.cueRows()) {
        if (row.uniqueID == "D4")
            run.name = row.name;
        if (row.uniqueID == "G1")
            run.overtureRunning = row.running;
    }
    return run;
}

TEST(DemoWorkspaceInTheStandInTest, ItsDialogCueAsksAndGoesOnWithTheAnswer) {
    standin::DialogReply go;
    go.kind = standin::DialogReply::Kind::Button;
    go.buttonReturned = "Go";
    go.textReturned = "Maria";
    // Go with the text Maria should rename D4 with that text and start G1.
    const DialogCueRun run = runTheDialogCue(go);
    ASSERT_EQ(run.requests.size(), 1);
    EXPECT_EQ(run.requests[0].title, "Tavro demo");
    EXPECT_EQ(run.requests[0].buttons, QStringList({"Cancel", "Go"}));
    EXPECT_EQ(run.requests[0].defaultAnswer, "Stage manager");
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.name, "Stand by (called by Maria)");
    EXPECT_TRUE(run.overtureRunning);
}

TEST(DemoWorkspaceInTheStandInTest, CancellingItsDialogEndsTheCueWithAnError) {
    standin::DialogReply cancel;
    cancel.kind = standin::DialogReply::Kind::Button;
    cancel.buttonReturned = "Cancel";
    // Cancel should end the cue with "User canceled." and never start G1.
    const DialogCueRun run = runTheDialogCue(cancel);
    EXPECT_EQ(run.requests.size(), 1);
    EXPECT_EQ(run.error, "User canceled.");
    EXPECT_FALSE(run.overtureRunning);
}

TEST(DemoWorkspaceInTheStandInTest, LoadsWithoutWarnings) {
    NoDialogs dialogs;
    NoTavro tavro;
    ManualClock clock;
    standin::StandIn standIn(dialogs, tavro, clock);
    QString error;
    QStringList warnings;
    ASSERT_TRUE(standIn.loadWorkspaceFile(kDemoDir + "/demo-workspace.json", &error, &warnings))
        << error.toStdString();
    // Comparing against an empty list prints any warnings in the failure message.
    EXPECT_EQ(warnings, QStringList());
}

} // namespace
