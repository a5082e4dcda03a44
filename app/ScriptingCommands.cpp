#include "app/ScriptingCommands.h"

#include "base/Clock.h"
#include "base/Printer.h"
#include "base/Settings.h"
#include "engine/BarCounterManager.h"
#include "engine/PlaybackList.h"
#include "qlab/QLabIntegration.h"

namespace tavro {

namespace {

const auto kNoCueID = QStringLiteral("❌ No cue ID passed from AppleScript");

} // namespace

ScriptCommand::ScriptCommand(const ScriptingServices& services, QVariantMap evaluatedArguments)
    : m_services(services), m_arguments(std::move(evaluatedArguments)) {}

std::optional<QString> goFromApplescript::performDefaultImplementation() {
    BarCounterManager& manager = services().manager;
    // The GO answers QLab's script only once it has ended, bar dialog included; whatever it
    // refused, it has already told QLab and the devices.
    goToBar(manager, QString::fromLatin1(RequestSource::kQLab), manager.lastBarTriggered(), services().go);
    return QStringLiteral("Tavro!");
}

chaseFromApplescript::chaseFromApplescript(const ScriptingServices& services, QVariantMap evaluatedArguments)
    : ScriptCommand(services, std::move(evaluatedArguments)),
      m_standby(services.settings.boolValue(QString::fromLatin1(SettingsKey::kStandby))) {}

std::optional<QString> chaseFromApplescript::performDefaultImplementation() {
    printLine(QStringLiteral("running chase from applescript"));
    const QVariantMap& args = evaluatedArguments();
    const auto cueID = textArgument(args, QString::fromLatin1(ScriptArgument::kCueId));
    const auto elapsed = numberArgument(args, QString::fromLatin1(ScriptArgument::kElapsed));
    const auto goTime = numberArgument(args, QString::fromLatin1(ScriptArgument::kGoTime));
    if (!cueID || !elapsed || !goTime) {
        printLine(kNoCueID);
        return std::nullopt;
    }

    const ScriptingServices& s = services();
    if (*elapsed < 1.0) {
        // The music cue has just started: count from the moment its Script cue ran, not from the
        // moment the GO ends. The GO takes that origin only when it goes ahead, so that a refused
        // chase leaves a running count as it was.
        s.go.qlab.setUniqueID(*cueID);
        goToBar(s.manager, QString::fromLatin1(RequestSource::kChase), s.manager.lastBarTriggered(), s.go,
                *goTime);
    } else if (m_standby) {
        // The last GO loaded the cue without starting it; QLab has now started it itself.
        s.go.state.countStartTime = s.go.clock.nowUnixSeconds();
        s.go.qlab.setUniqueID(*cueID);
        s.manager.startTimer(*cueID);
    }
    return std::nullopt;
}

std::optional<QString> devampFromApplescript::performDefaultImplementation() {
    // The cue ID is required but not used: the devamp applies to whatever the count is counting.
    if (!textArgument(evaluatedArguments(), QString::fromLatin1(ScriptArgument::kCueId))) {
        printLine(kNoCueID);
        return std::nullopt;
    }
    services().go.state.devampRequested = true;
    return std::nullopt;
}

std::unique_ptr<ScriptCommand> makeScriptCommand(const QString& command, QVariantMap evaluatedArguments,
                                                 const ScriptingServices& services) {
    if (command == QLatin1String("run"))
        return std::make_unique<goFromApplescript>(services, std::move(evaluatedArguments));
    if (command == QLatin1String("chase"))
        return std::make_unique<chaseFromApplescript>(services, std::move(evaluatedArguments));
    if (command == QLatin1String("devamp"))
        return std::make_unique<devampFromApplescript>(services, std::move(evaluatedArguments));
    return nullptr;
}

} // namespace tavro
