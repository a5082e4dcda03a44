/*
 * Hosts the workspace model and runs scripts against it, with each Script cue on a pooled worker
 * thread. Every run gets services whose callbacks lead back here: cue starts go through startCue,
 * sleeps go through the private sleep unless the environment gives one, and limit errors go to
 * noteLimit. launchScript counts running Script cues under the mutex, and the condition variable
 * wakes both sleeping scripts and waitForScriptCues. close() sets a flag that refuses new launches
 * and cuts sleeps short, then waits for the pool, so destruction waits for scripts still running.
 */
#include "qlab5-standin/StandIn.h"

#include "base/Printer.h"
#include "qlab5-standin/WorkspaceModel.h"

#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tavro::standin {

namespace {
// Script cues may wait a long time (dialogs, the application's GO); each gets a thread of its own.
constexpr int kMaxScriptCueThreads = 256;
} // namespace

class StandInPrivate {
public:
    StandInPrivate(StandIn* q, DialogResponder& dialogs, TavroLink& tavro, const tavro::Clock& clock,
                   ScriptEnvironment environment)
        : q(q), dialogs(dialogs), tavro(tavro), environment(std::move(environment)), model(clock) {
        pool.setMaxThreadCount(kMaxScriptCueThreads);
    }

    // Services are built fresh for each run, but their callbacks capture this, so concurrent runs
    // share one model, one mutex and one closing flag.
    ScriptOutcome run(const QString& source) {
        ScriptServices services{model,
                                dialogs,
                                tavro,
                                [this](const std::shared_ptr<CueNode>& cue) { startCue(cue); },
                                environment.sleep ? environment.sleep
                                                  : std::function<bool(double)>(
                                                        [this](double seconds) { return sleep(seconds); }),
                                environment.shell,
                                environment.limits,
                                [this](const QString& error) { noteLimit(error); }};
        return runScript(source, services);
    }

    // Scripts come from outside (the bus, the workspace file): the operator learns once that the
    // stand-in stops those that go too far.
    void noteLimit(const QString& error) {
        // Only the first limit error ever noted is printed; later ones are dropped, even when they
        // come from a different limit.
        std::call_once(limitNoted, [&] {
            printLine(QStringLiteral("QLab 5 stand-in: a script was stopped at one of the limits that "
                                     "the stand-in sets every run: %1")
                          .arg(error));
        });
    }

    // Any thread.
    void startCue(const std::shared_ptr<CueNode>& cue) {
        // model.start gives one launch for each Script cue it sets running. A ScriptError it
        // throws passes to the caller, and go and start swallow it.
        for (ScriptLaunch& launch : model.start(cue))
            launchScript(std::move(launch));
    }

    void launchScript(ScriptLaunch launch) {
        bool refused = false;
        {
            std::lock_guard lock(mutex);
            // Script cues that start each other would otherwise keep a closing stand-in waiting.
            refused = closing;
            if (!refused)
                ++runningScripts;
        }
        // A refused launch still reports the end to the model, with the generation it was launched
        // under, and emits the finished signal with an error. Without this the cue would stay
        // marked as running.
        if (refused) {
            model.scriptEnded(launch.cue, launch.generation);
            emit q->scriptCueFinished(launch.cue->uniqueID, QStringLiteral("QLab is quitting."));
            return;
        }
        // The count drops only after the signal has been emitted, so waitForScriptCues returns
        // true only once every finished signal has gone out.
        pool.start([this, launch = std::move(launch)] {
            const ScriptOutcome outcome = run(launch.source);
            model.scriptEnded(launch.cue, launch.generation);
            emit q->scriptCueFinished(launch.cue->uniqueID, outcome.status == ScriptOutcome::Status::Succeeded
                                                                ? QString()
                                                                : outcome.errorText);
            std::lock_guard lock(mutex);
            --runningScripts;
            changed.notify_all();
        });
    }

    // Returns false as soon as closing is set and true after the full time, or at once for a
    // non-positive time. The wait is capped at 1.0e7 seconds so the deadline stays within the
    // clock's range.
    bool sleep(double seconds) {
        std::unique_lock lock(mutex);
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(std::min(seconds, 1.0e7));
        return !changed.wait_until(lock, until, [this] { return closing; });
    }

    // notify_all is called under the lock so that every sleeping script wakes and returns false.
    // waitForDone then also waits for scripts that are blocked elsewhere, such as in a dialog.
    void close() {
        {
            std::lock_guard lock(mutex);
            closing = true;
            changed.notify_all();
        }
        pool.waitForDone();
    }

    StandIn* q;
    DialogResponder& dialogs;
    TavroLink& tavro;
    const ScriptEnvironment environment;
    WorkspaceModel model;
    QThreadPool pool;
    // Guards closing and runningScripts. changed is notified whenever either of them changes.
    std::mutex mutex;
    std::condition_variable changed;
    // Set once by close() and never cleared.
    bool closing = false;
    int runningScripts = 0;
    std::once_flag limitNoted;
};

StandIn::StandIn(DialogResponder& dialogs, TavroLink& tavro, const tavro::Clock& clock,
                 ScriptEnvironment environment)
    : d(std::make_unique<StandInPrivate>(this, dialogs, tavro, clock, std::move(environment))) {}

// Runs before the members are destroyed, so no pooled script can still be using the model while it
// goes away.
StandIn::~StandIn() {
    d->close();
}

bool StandIn::loadWorkspaceJson(const QByteArray& json, const QString& baseDir, QString* error,
                                QStringList* warnings) {
    return d->model.loadJson(json, baseDir, error, warnings);
}

bool StandIn::loadWorkspaceFile(const QString& path, QString* error, QStringList* warnings) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    QString fault;
    // Relative file targets resolve against the file's absolute folder. The model's fault is
    // prefixed with the path.
    if (!d->model.loadJson(file.readAll(), QFileInfo(path).absolutePath(), &fault, warnings)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, fault);
        return false;
    }
    return true;
}

ScriptOutcome StandIn::run(const QString& source) {
    return d->run(source);
}

QString StandIn::frontWorkspaceName() const {
    const auto ws = d->model.frontWorkspace();
    return ws ? ws->name : QString();
}

QList<StandIn::CueRow> StandIn::cueRows() const {
    QList<CueRow> out;
    const auto ws = d->model.frontWorkspace();
    if (!ws)
        return out;
    for (const auto& row : d->model.rows(*ws))
        out.append(CueRow{row.uniqueID, row.number, row.name, row.type, row.problem, row.depth, row.running,
                          row.selected, row.elapsed});
    return out;
}

void StandIn::select(const QString& uniqueID) {
    if (const auto ws = d->model.frontWorkspace())
        d->model.select(*ws, uniqueID);
}

void StandIn::go() {
    const auto ws = d->model.frontWorkspace();
    if (!ws)
        return;
    // Only the last selected cue starts, even when several cues are selected.
    if (const auto cue = d->model.lastSelected(*ws)) {
        try {
            d->startCue(cue);
        } catch (const ScriptError&) {
            // The cue went away between the two steps: GO does nothing, as on an empty selection.
        }
    }
}

void StandIn::start(const QString& uniqueID) {
    const auto ws = d->model.frontWorkspace();
    if (!ws)
        return;
    if (const auto cue = d->model.find(*ws, uniqueID)) {
        try {
            d->startCue(cue);
        } catch (const ScriptError&) {
        }
    }
}

void StandIn::stopAll() {
    if (const auto ws = d->model.frontWorkspace())
        d->model.stopAll(*ws);
}

void StandIn::panicAll() {
    stopAll();
}

bool StandIn::waitForScriptCues(int timeoutMs) {
    std::unique_lock lock(d->mutex);
    const auto idle = [this] { return d->runningScripts == 0; };
    if (timeoutMs < 0) {
        d->changed.wait(lock, idle);
        return true;
    }
    return d->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), idle);
}

} // namespace tavro::standin
