// The bridge to QLab 5: the selected music cue, the stored list of valid music cues, the status
// check and every request the system makes of QLab, each one script built anew and run once.
#pragma once

#include "base/CueInfo.h"
#include "base/SliceMarker.h"
#include "base/WorkerThreads.h"
#include "qlab/QLabState.h"
#include "qlab/ScriptRunner.h"

#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace tavro {

class AppConsole;
class Broadcaster;
class RunningApplications;
class ScriptValues;
class Settings;

class QLabIntegration : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString uniqueID READ uniqueID WRITE setUniqueID NOTIFY uniqueIDChanged)

public:
    // How long QLab may take over a question that waits for no operator (whether a cue runs, the
    // status, the cue list, the slices, a panic) before the request fails as a failed script does.
    // QLab answers them in milliseconds; a QLab that takes this long hangs, and the count must not go
    // on for ever, nor the main thread wait for ever, on its answer. The load-and-start may take the
    // cue's pre-wait longer.
    static constexpr std::chrono::milliseconds kAnswerWithin{10'000};

    QLabIntegration(ScriptRunner& runner, RunningApplications& runningApplications, AppConsole& console,
                    Broadcaster& broadcaster, Settings& settings,
                    std::chrono::milliseconds answerWithin = kAnswerWithin, QObject* parent = nullptr);
    // Never waits for a message still shown in QLab, unless its run uses a runner that cannot be
    // detached (see ScriptRunner::detachedCopy); that run must end first.
    ~QLabIntegration() override;

    // The application's instance, installed by the composition root at start-up, before anything
    // asks for it; asking before that (or after it is gone) is a fault that ends the program.
    static QLabIntegration& shared();
    static void setShared(QLabIntegration* integration);

    // Waits up to msecs for the message dialogs still open in QLab whose runs outlive their bridge
    // (every bridge's, on detached runners); true when none is left. Any thread.
    static bool waitForMessageDialogs(int msecs);

    // Main thread. The QLab unique ID of the selected music cue (a Group cue).
    QString uniqueID() const { return m_uniqueID; }
    void setUniqueID(const QString& uniqueID);

    // Main thread. The valid music cues from the last listing that had any.
    const CueInfoList& validGroupCues() const { return m_validGroupCues; }

    // Is QLab running, with a workspace, with the cue numbered "Tavro"? Never waitingToCheck.
    QLabState checkQLabStatus();

    // Every request below blocks its caller until its script has ended (dialogs and delays
    // included), except displayQLabMessage; those that wait for no operator give up on a QLab that
    // has not answered within their bound (kAnswerWithin). Main thread unless said otherwise.

    // The music cue's reply line for a GO, or "Script failed", "Error" or "No Result".
    QString getFilesAndStartBar(std::int64_t lastBar, const QString& requestSource, std::int64_t remoteBar,
                                const QString& cueID);
    // Any thread (the bar count asks from a worker).
    bool isCueRunning(const QString& cueID);
    bool isLoadedToTime(const QString& cueID);
    std::vector<SliceMarker> getSliceInfo(const QString& groupCueID);
    std::int64_t getLastSlicePlayCount(const QString& groupCueID);
    void sendLoadTimeAndStart(const QString& cueID, double barTime);

    // Logs the text on the console, broadcasts it, and shows it in a dialog in QLab from a worker
    // thread; returns without waiting for the dialog.
    void displayQLabMessage(const QString& message);

    void getValidGroupCues(const QString& source);
    void panicValidGroupCues();

    void resetMainScriptCue();
    void makeChaseCue();
    void makeChaseCueLegacy();
    void makeDevampCue();

signals:
    void uniqueIDChanged(const QString& uniqueID);

private:
    // How long a script may wait for QLab: none for one that waits for the operator (a dialog).
    using AnswerWithin = std::optional<std::chrono::milliseconds>;
    static constexpr AnswerWithin kWaitsForOperator = std::nullopt;

    // Fills the template and runs it; a template that cannot be filled cannot be made either.
    ScriptOutcome runTemplate(const QString& name, const ScriptValues& values, AnswerWithin answerWithin);
    // The check before a Script cue is written: logs why not and gives false unless a workspace is open.
    bool workspaceOpenForNewCue();
    void makeScriptCue(const QString& templateName, const QString& failurePrefix, AnswerWithin answerWithin);
    // Message dialogs whose runs hold runners of their own, of every bridge.
    static WorkerThreads& detachedMessageDialogRuns();

    ScriptRunner& m_runner;
    RunningApplications& m_runningApplications;
    AppConsole& m_console;
    Broadcaster& m_broadcaster;
    Settings& m_settings;
    const std::chrono::milliseconds m_answerWithin;
    QString m_uniqueID;
    CueInfoList m_validGroupCues;
    // Message dialogs wait in QLab until the operator closes them; each gets a thread of its own.
    // Runs that had to borrow m_runner are kept here. Last member: destroyed first, waiting for those
    // runs while everything they use still exists.
    WorkerThreads m_borrowedDialogRuns;
};

} // namespace tavro
