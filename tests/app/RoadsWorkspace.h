// The show that the end-to-end roads run in the QLab stand-in: two music cues with Memo scores, the
// Tavro cue, a chase cue inside the first song and a devamp cue, as Tavro's cue tools write them.
#pragma once

#include "tests/standin/BridgeScriptFixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tavro::test {

// "Song" (G1): 1000 bars of 2 s in 4/4 from bar 1; its audio plays 30 s, and its chase cue sends
// `chase` whenever the song starts. "Vamp" (G2): bars of 1 s in 4/4 whose audio repeats bars 3 and 4
// fifty times (slices at 2 s and 4 s) and plays 120 s. The devamp cue D1 stands on its own, to be
// fired by the operator. "Rain" (X1) is no music cue. G1 is selected.
inline QByteArray roadsWorkspace() {
    const auto cue = [](const char* id, const char* type, const char* name) {
        return QJsonObject{{"uniqueID", id}, {"type", type}, {"name", name}};
    };
    QJsonObject song = cue("G1", "Group", "Song");
    song["number"] = "1";
    QJsonObject songAudio = cue("A1", "Audio", "Song audio");
    songAudio["duration"] = 30.0;
    QJsonObject chase = cue("C1", "Script", "Tavro Chase - put me in your playback group");
    chase["scriptSource"] = standin::fixtures::chaseCueSource(false);
    QJsonObject songScore = cue("N1", "Memo", "Song score");
    songScore["notes"] = "1, 120, 4, 4";
    song["cues"] = QJsonArray{songScore, songAudio, chase};

    QJsonObject vamp = cue("G2", "Group", "Vamp");
    vamp["number"] = "2";
    QJsonObject vampScore = cue("N2", "Memo", "Vamp score");
    vampScore["notes"] = "1, 240, 4, 4";
    QJsonObject vampAudio = cue("A2", "Audio", "Vamp audio");
    vampAudio["duration"] = 120.0;
    vampAudio["sliceMarkers"] = QJsonArray{QJsonArray{2.0, 1}, QJsonArray{4.0, 50}};
    vamp["cues"] = QJsonArray{vampScore, vampAudio};

    QJsonObject tavro = cue("T1", "Script", "Tavro Script - created by Tavro App");
    tavro["number"] = "Tavro";
    tavro["scriptSource"] = "tell application \"Tavro\" to run Tavro";
    QJsonObject devamp = cue("D1", "Script", "Tavro Devamp - Trigger with devamp cue");
    devamp["scriptSource"] = standin::fixtures::devampCueSource();
    QJsonObject rain = cue("X1", "Audio", "Rain");
    rain["number"] = "3";
    rain["duration"] = 5.0;

    const QJsonObject list{
        {"name", "Main Cue List"}, {"uniqueID", "L1"}, {"cues", QJsonArray{tavro, song, vamp, devamp, rain}}};
    const QJsonObject workspace{
        {"name", "Show"}, {"selected", QJsonArray{"G1"}}, {"cueLists", QJsonArray{list}}};
    return QJsonDocument(QJsonObject{{"workspaces", QJsonArray{workspace}}}).toJson();
}

// As the operator's hot key or GO in QLab: starts the cue.
inline QString startCueScript(const char* uniqueID) {
    return QStringLiteral("tell application id \"com.figure53.QLab.5\" to tell front workspace\n"
                          "\tset myCue to first cue whose uniqueID is \"%1\"\n\tstart myCue\nend tell")
        .arg(QLatin1String(uniqueID));
}

inline QString isRunningScript(const char* uniqueID) {
    return QStringLiteral(
               "tell application id \"com.figure53.QLab.5\" to tell front workspace\n"
               "\tset myCue to first cue whose uniqueID is \"%1\"\n\treturn running of myCue\nend tell")
        .arg(QLatin1String(uniqueID));
}

} // namespace tavro::test
