// Runs arbitrary text as a script in the in-process QLab stand-in, against a workspace with every
// kind of cue: the run must end with a result or an error that says why, never crash or hang, and
// the Script cues it starts run in the same way. Nothing leaves the process (see the harness).
#include "StandInFuzzHarness.h"
#include "base/Printer.h"
#include "tests/standin/BridgeScriptFixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <cstdint>
#include <cstdlib>

namespace {

QJsonObject cue(const char* id, const char* type, QJsonObject fields = {}) {
    fields.insert(QStringLiteral("uniqueID"), QLatin1String(id));
    fields.insert(QStringLiteral("type"), QLatin1String(type));
    return fields;
}

// The cues that the seeds name: G1 (MIDI File song), G2 (Audio and Memo song), G3 (no music),
// X1 (the main cue), X2 (a devamp cue) and X3 (a cue that asks in a dialog).
QByteArray workspaceJson() {
    using tavro::standin::fixtures::devampCueSource;
    const QJsonArray cues{
        cue("G1", "Group",
            {{"number", "1"},
             {"name", "Opening"},
             {"duration", 120.0},
             {"cues",
              QJsonArray{cue("M1", "MIDI File",
                             {{"fileTarget", "music/opening.mid"}, {"notes", "5"}, {"duration", 120.0}}),
                         cue("A1", "Audio", {{"duration", 120.0}})}}}),
        cue("G2", "Group",
            {{"number", "2"},
             {"name", "Ballad"},
             {"cues", QJsonArray{cue("A2", "Audio",
                                     {{"duration", 90.0},
                                      {"sliceMarkers", QJsonArray{QJsonArray{8.0, 2}, QJsonArray{4.0, 3}}},
                                      {"lastSlicePlayCount", 4}}),
                                 cue("N2", "Memo", {{"notes", "1, 120, 4, 4"}}),
                                 cue("X2", "Script", {{"scriptSource", devampCueSource()}})}}}),
        cue("G3", "Group",
            {{"number", "3"}, {"cues", QJsonArray{cue("N3", "Memo", {{"notes", "only a memo"}})}}}),
        cue("X1", "Script",
            {{"number", "Tavro"}, {"scriptSource", "tell application \"Tavro\" to run Tavro"}}),
        cue("X3", "Script",
            {{"number", "4"},
             {"scriptSource",
              "tell application \"QLab\"\n\tset a to display dialog \"Who?\" default answer \"x\"\n"
              "\ttell front workspace to start (first cue whose uniqueID is \"G1\")\nend tell"}}),
    };
    const QJsonObject list{{"name", "Main Cue List"}, {"uniqueID", "L1"}, {"cues", cues}};
    const QJsonObject workspace{
        {"name", "Show"}, {"selected", QJsonArray{"G1"}}, {"cueLists", QJsonArray{list}}};
    return QJsonDocument(QJsonObject{{"workspaces", QJsonArray{workspace}}}).toJson(QJsonDocument::Compact);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tavro;
    static const QByteArray kWorkspace = workspaceJson();
    static PrintCapture capture; // keeps the stand-in's notes off the fuzzer's output
    capture.clear();

    fuzz::FuzzStandIn fuzzed;
    if (!fuzzed.standIn.loadWorkspaceJson(kWorkspace, QStringLiteral("/show"), nullptr))
        std::abort();
    const QString source =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    fuzz::checkOutcome(fuzzed.standIn.run(source));

    // Whatever the script did to the workspace, the window's rows still name each cue once.
    QSet<QString> ids;
    for (const auto& row : fuzzed.standIn.cueRows()) {
        if (row.uniqueID.isEmpty() || ids.contains(row.uniqueID))
            std::abort();
        ids.insert(row.uniqueID);
    }
    return 0;
}
