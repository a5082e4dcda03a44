// Feeds arbitrary bytes to the stand-in's workspace loader: a document loads, or is refused with
// an error that says why and leaves nothing half loaded. What loads, the system's own scripts then
// read, and a GO starts, as they would in the program.
#include "StandInFuzzHarness.h"
#include "base/Printer.h"
#include "tests/standin/BridgeScriptFixtures.h"

#include <QSet>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tavro;
    using namespace tavro::standin::fixtures;
    static PrintCapture capture; // keeps the stand-in's notes off the fuzzer's output
    capture.clear();

    fuzz::FuzzStandIn fuzzed;
    standin::StandIn& standIn = fuzzed.standIn;
    const QByteArray json(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString error;
    QStringList warnings;
    if (!standIn.loadWorkspaceJson(json, QStringLiteral("/nonexistent/fuzz"), &error, &warnings)) {
        if (error.isEmpty() || !warnings.isEmpty() || !standIn.cueRows().isEmpty() ||
            !standIn.frontWorkspaceName().isEmpty())
            std::abort();
        return 0;
    }

    // Each cue once, each flagged MIDI File cue named in a warning.
    QSet<QString> ids;
    qsizetype flagged = 0;
    const auto rows = standIn.cueRows();
    for (const auto& row : rows) {
        if (row.uniqueID.isEmpty() || ids.contains(row.uniqueID) || row.depth < 0)
            std::abort();
        ids.insert(row.uniqueID);
        if (!row.problem.isEmpty()) {
            if (row.type != QLatin1String("MIDI File"))
                std::abort();
            ++flagged;
        }
    }
    if (flagged > warnings.size())
        std::abort();

    fuzz::checkOutcome(standIn.run(statusScript()));
    fuzz::checkOutcome(standIn.run(validGroupCuesScript()));
    if (!rows.isEmpty()) {
        const QString first = rows.first().uniqueID;
        fuzz::checkOutcome(standIn.run(cueInfoScript(1, QStringLiteral("Remote"), 3, first)));
        fuzz::checkOutcome(standIn.run(sliceInfoScript(first)));
        fuzz::checkOutcome(standIn.run(isCueRunningScript(first)));
        standIn.select(first);
    }
    standIn.go();
    return 0;
}
