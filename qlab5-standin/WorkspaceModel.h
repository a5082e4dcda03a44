// The stand-in's workspaces: cue lists and cues with the properties that scripts read and set,
// and a playback model driven by the clock (load at a time, start, run to the end, panic).
#pragma once

#include "base/Clock.h"
#include "qlab5-standin/ScriptValue.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tavro::standin {

enum class CueProperty {
    UniqueID,
    QNumber,
    QName,
    QType,
    Notes,
    FileTarget,
    SliceMarkers,
    LastSlicePlayCount,
    Running,
    ActionElapsed,
    ScriptSource,
    Parent,
    Cues
};

// The name of a property as scripts write it ("q number").
QString propertyName(CueProperty p);

// A cue as the operator finds it in the window: cue 1.1 "Name", or cue id "X" without a number.
QString cueLabel(const QString& number, const QString& name, const QString& uniqueID);

// uniqueID, type and workspace never change once a cue exists; every other field is guarded by
// the model's mutex.
struct CueNode {
    QString uniqueID;
    QString type; // "Cue List" for a cue list
    std::weak_ptr<WorkspaceNode> workspace;

    QString number, name, notes, scriptSource;
    std::optional<QString> fileTarget; // absolute path
    std::optional<double> duration;
    std::vector<std::pair<double, std::int64_t>> sliceMarkers;
    std::int64_t lastSlicePlayCount = 1;
    std::vector<std::shared_ptr<CueNode>> children;
    std::weak_ptr<CueNode> parent; // a Group, or the cue list for a cue directly in a list
    bool deleted = false;
    QString problem; // what makes the cue unplayable, as the window flags it ("file missing")

    // Playback. A playing cue runs from startOffset (action seconds) at the wall-clock time
    // startWall; whether it still runs is worked out when asked (see WorkspaceModel::isRunning).
    bool loaded = false;
    double loadedAt = 0.0;
    bool playing = false;
    double startWall = 0.0;
    double startOffset = 0.0;
    std::uint64_t startSequence = 0;
    bool scriptRunning = false;         // a Script cue runs while its source runs
    std::uint64_t scriptGeneration = 0; // bumped at every start and stop of a Script cue

    bool isGroup() const { return type == QLatin1String("Group"); }
    bool isScript() const { return type == QLatin1String("Script"); }
    bool isCueList() const { return type == QLatin1String("Cue List"); }
};

struct WorkspaceNode {
    QString name;
    std::vector<std::shared_ptr<CueNode>> cueLists;
    std::vector<std::shared_ptr<CueNode>> selected;
};

// A Script cue to run: its source, and the generation that its end must match to stop the cue.
struct ScriptLaunch {
    std::shared_ptr<CueNode> cue;
    QString source;
    std::uint64_t generation = 0;
};

// Thread safe: every member takes the mutex for the one operation it performs. The operations
// that scripts call throw ScriptError with AppleScript-like messages.
class WorkspaceModel {
public:
    explicit WorkspaceModel(const Clock& clock) : m_clock(clock) {}

    // Warnings name the cues that cannot play (a MIDI File cue whose file is missing); the
    // workspace loads all the same.
    bool loadJson(const QByteArray& json, const QString& baseDir, QString* error,
                  QStringList* warnings = nullptr);

    std::vector<std::shared_ptr<WorkspaceNode>> workspaces() const;
    std::shared_ptr<WorkspaceNode> frontWorkspace() const; // null without a workspace

    // Every cue of the workspace's cue lists, depth first (cue lists themselves excluded).
    std::vector<std::shared_ptr<CueNode>> cues(const WorkspaceNode& ws) const;
    std::vector<std::shared_ptr<CueNode>> selected(const WorkspaceNode& ws) const;
    // Playing cues of the workspace in the order they were started (ties in QLab's order).
    std::vector<std::shared_ptr<CueNode>> activeCues(const WorkspaceNode& ws) const;

    Value property(const std::shared_ptr<CueNode>& cue, CueProperty p) const;
    void setProperty(const std::shared_ptr<CueNode>& cue, CueProperty p, const Value& v);

    void load(const std::shared_ptr<CueNode>& cue, double time);
    // Starts the cue (a Group: its children too); gives the Script cues whose source must run now.
    std::vector<ScriptLaunch> start(const std::shared_ptr<CueNode>& cue);
    void panic(const std::shared_ptr<CueNode>& cue);
    void remove(const std::shared_ptr<CueNode>& cue);
    // A new Script cue after the last selected cue (or at the end of the first cue list); it
    // becomes the selection.
    std::shared_ptr<CueNode> makeScriptCue(WorkspaceNode& ws);
    // A Script cue's source has ended.
    void scriptEnded(const std::shared_ptr<CueNode>& cue, std::uint64_t generation);

    // For the window.
    struct Row {
        std::shared_ptr<CueNode> cue;
        QString uniqueID, number, name, type, problem;
        int depth = 0;
        bool running = false, selected = false;
        double elapsed = 0.0;
    };
    std::vector<Row> rows(const WorkspaceNode& ws) const;
    void select(WorkspaceNode& ws, const QString& uniqueID);
    std::shared_ptr<CueNode> lastSelected(const WorkspaceNode& ws) const;
    std::shared_ptr<CueNode> find(const WorkspaceNode& ws, const QString& uniqueID) const;
    void stopAll(const WorkspaceNode& ws);

private:
    // Callers hold m_mutex.
    bool isRunning(const CueNode& cue, double now) const;
    double elapsed(const CueNode& cue, double now) const;
    void stop(CueNode& cue);
    void startLocked(const std::shared_ptr<CueNode>& cue, double now, std::vector<ScriptLaunch>& launches);
    void checkAlive(const std::shared_ptr<CueNode>& cue, const QString& what) const;

    const Clock& m_clock;
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<WorkspaceNode>> m_workspaces;
    std::uint64_t m_nextSequence = 1;
};

} // namespace tavro::standin
