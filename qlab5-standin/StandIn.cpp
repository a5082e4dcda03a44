#include "qlab5-standin/StandIn.h"

namespace tavro::standin {

class StandInPrivate {
public:
    StandInPrivate(DialogResponder& dialogs, TavroLink& tavro, const tavro::Clock& clock)
        : dialogs(dialogs), tavro(tavro), clock(clock) {}
    DialogResponder& dialogs;
    TavroLink& tavro;
    const tavro::Clock& clock;
};

StandIn::StandIn(DialogResponder& dialogs, TavroLink& tavro, const tavro::Clock& clock)
    : d(std::make_unique<StandInPrivate>(dialogs, tavro, clock)) {}

StandIn::~StandIn() = default;

bool StandIn::loadWorkspaceJson(const QByteArray&, const QString&, QString* error) {
    if (error)
        *error = QStringLiteral("not built yet");
    return false;
}

bool StandIn::loadWorkspaceFile(const QString&, QString* error) {
    if (error)
        *error = QStringLiteral("not built yet");
    return false;
}

ScriptOutcome StandIn::run(const QString&) {
    return ScriptOutcome::cannotCompile(QStringLiteral("not built yet"));
}

QString StandIn::frontWorkspaceName() const { return {}; }
QList<StandIn::CueRow> StandIn::cueRows() const { return {}; }
void StandIn::select(const QString&) {}
void StandIn::go() {}
void StandIn::start(const QString&) {}
void StandIn::stopAll() {}
void StandIn::panicAll() {}
bool StandIn::waitForScriptCues(int) { return true; }

} // namespace tavro::standin
