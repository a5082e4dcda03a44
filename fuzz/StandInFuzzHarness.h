// The in-process QLab stand-in as the fuzz targets run it: dialogs and the application answer at
// once, no shell command is started, no delay waits, and a run is held to small limits, so that
// every input ends quickly whatever its scripts do.
#pragma once

#include "base/Clock.h"
#include "qlab5-standin/StandIn.h"

#include <QString>

#include <cstdlib>

namespace tavro::fuzz {

// Every way a dialog can end, chosen by the dialog's own text so that an input always meets the
// same answers.
class InstantDialogs final : public standin::DialogResponder {
public:
    standin::DialogReply ask(const standin::DialogRequest& request) override {
        standin::DialogReply reply;
        switch (qHash(request.text) % 4) {
        case 0:
            reply.kind = standin::DialogReply::Kind::Cancelled;
            break;
        case 1:
            reply.kind = standin::DialogReply::Kind::TimedOut;
            break;
        default:
            reply.kind = standin::DialogReply::Kind::Button;
            reply.buttonReturned = request.buttons.isEmpty() ? QStringLiteral("OK") : request.buttons.last();
            reply.textReturned = request.defaultAnswer.value_or(QString()) + QStringLiteral("1");
            break;
        }
        return reply;
    }
};

// The application's scripting interface, answering as the application does.
class InstantTavro final : public standin::TavroLink {
public:
    ScriptOutcome send(const QString& command, const QVariantMap& args) override {
        if (command == QLatin1String("run"))
            return ScriptOutcome::succeeded(ScriptDescriptor::text(QStringLiteral("Tavro")));
        if (!args.contains(QStringLiteral("cueId")))
            return ScriptOutcome::runFailed(QStringLiteral("The cue ID is missing."));
        return ScriptOutcome::succeeded(ScriptDescriptor());
    }
};

inline standin::ScriptEnvironment fuzzEnvironment() {
    standin::ScriptEnvironment environment;
    environment.shell = [](const QString&) -> QString {
        throw standin::ScriptError(QStringLiteral("Shell commands are not run while fuzzing."));
    };
    environment.sleep = [](double) { return true; };
    environment.limits.maxSteps = 200'000;
    environment.limits.maxValueBytes = 1 << 20;
    environment.limits.maxHeldBytes = 4 << 20;
    return environment;
}

// A run's outcome as the stand-in promises it: a failed run always says why, and text that came
// from bytes (invalid sequences replaced) can always become a script.
inline void checkOutcome(const ScriptOutcome& outcome) {
    if (outcome.status == ScriptOutcome::Status::CannotCompile)
        std::abort();
    if (outcome.status == ScriptOutcome::Status::RunFailed && outcome.errorText.isEmpty())
        std::abort();
}

// One stand-in per input: nothing that one input does reaches the next.
struct FuzzStandIn {
    ManualClock clock;
    InstantDialogs dialogs;
    InstantTavro tavro;
    standin::StandIn standIn{dialogs, tavro, clock, fuzzEnvironment()};
};

} // namespace tavro::fuzz
