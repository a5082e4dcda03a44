// The demo workspace is what an operator first tries: its music cues must make the bar maps and
// slices that their names promise.
#include "engine/BarMaps.h"
#include "engine/Clock.h"
#include "engine/Printer.h"
#include "qlab5-standin/StandIn.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <cmath>

using namespace tavro;

namespace {

const QString kDemoDir = QStringLiteral(TAVRO_DEMO_DIR);

QJsonObject cueWithID(const QJsonArray& cues, const QString& id) {
    for (const auto& value : cues) {
        const QJsonObject cue = value.toObject();
        if (cue.value("uniqueID").toString() == id)
            return cue;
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
    const BarMap map = barTimesFromSMF((kDemoDir + "/" + midi["fileTarget"].toString()).toStdString());
    EXPECT_EQ(printed.lines(), QStringList{"Loaded MIDI file"});
    ASSERT_EQ(map.size(), 41u); // 40 bars and the closing line

    struct Expected {
        std::size_t index;
        double time;
        std::int64_t beats;
    };
    for (const Expected& e :
         {Expected{0, 0.0, 4}, Expected{1, 2.0, 4}, Expected{8, 16.0, 3}, Expected{9, 17.875, 3},
          Expected{16, 31.0, 6}, Expected{24, 49.0, 4}, Expected{32, 61.8, 4}, Expected{40, 81.0, 4}}) {
        EXPECT_EQ(map[e.index].bar, static_cast<std::int64_t>(e.index + 1));
        EXPECT_DOUBLE_EQ(map[e.index].time, e.time) << "bar " << e.index + 1;
        EXPECT_EQ(map[e.index].beats, e.beats) << "bar " << e.index + 1;
    }
    // The cue plays the whole score.
    EXPECT_DOUBLE_EQ(midi["duration"].toDouble(), map.back().time);
}

TEST_F(DemoWorkspaceTest, TheMemoCuesSlicesLieOnBarLinesAndRepeatASection) {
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
    for (const auto& child : cueWithID(m_cues, "G3")["cues"].toArray()) {
        const QString type = child.toObject()["type"].toString();
        EXPECT_NE(type, "MIDI File");
        EXPECT_NE(type, "Memo");
    }
}

class NoDialogs final : public standin::DialogResponder {
public:
    standin::DialogReply ask(const standin::DialogRequest&) override { return {}; }
};

class NoTavro final : public standin::TavroLink {
public:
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
    EXPECT_EQ(path.result.stringValue(), QDir(kDemoDir).absoluteFilePath("demo.mid"));
}

} // namespace
