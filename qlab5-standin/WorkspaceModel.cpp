/*
 * Keeps an in-memory model of QLab workspaces loaded from a JSON file and answers scripts' and the
 * window's questions about it. JsonReader validates the document strictly and builds trees of
 * workspaces, cue lists and cues, linked upward by weak parent and workspace pointers. Each public
 * query and playback call takes m_mutex, and every helper call in this file is made with it held.
 * A cue's running state is derived from the clock: it plays from startOffset at startWall until
 * its duration has passed. Cues that are removed or replaced are marked deleted, so any reference
 * still held gets a script error, and each Script cue run is told apart by a generation number.
 */
#include "qlab5-standin/WorkspaceModel.h"

#include "base/TextFormat.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace tavro::standin {

// These are the property names a script uses, and they appear in error messages.
QString propertyName(CueProperty p) {
    switch (p) {
    case CueProperty::UniqueID:
        return QStringLiteral("uniqueID");
    case CueProperty::QNumber:
        return QStringLiteral("q number");
    case CueProperty::QName:
        return QStringLiteral("q name");
    case CueProperty::QType:
        return QStringLiteral("q type");
    case CueProperty::Notes:
        return QStringLiteral("notes");
    case CueProperty::FileTarget:
        return QStringLiteral("file target");
    case CueProperty::SliceMarkers:
        return QStringLiteral("slice markers");
    case CueProperty::LastSlicePlayCount:
        return QStringLiteral("last slice play count");
    case CueProperty::Running:
        return QStringLiteral("running");
    case CueProperty::ActionElapsed:
        return QStringLiteral("action elapsed");
    case CueProperty::ScriptSource:
        return QStringLiteral("script source");
    case CueProperty::Parent:
        return QStringLiteral("parent");
    case CueProperty::Cues:
        return QStringLiteral("cues");
    }
    // Reached only for a value outside the enumerators; it gives an empty name.
    return {};
}

// Example: number "3" with name "Intro" gives cue 3 "Intro"; with no number the unique ID is used,
// as in cue id "X".
QString cueLabel(const QString& number, const QString& name, const QString& uniqueID) {
    QString label = number.isEmpty() ? QStringLiteral("cue id \"%1\"").arg(uniqueID)
                                     : QStringLiteral("cue %1").arg(number);
    if (!name.isEmpty())
        label += QStringLiteral(" \"%1\"").arg(name);
    return label;
}

// ---------------------------------------------------------------------------------------------
// Loading

namespace {

// Types a cue object in the file may have. "Cue List" is absent because lists come only from
// "cueLists".
const QStringList kCueTypes = {QStringLiteral("Group"), QStringLiteral("MIDI File"), QStringLiteral("Memo"),
                               QStringLiteral("Audio"), QStringLiteral("Script")};

// Reads the whole document or stops at the first problem, which is left in error prefixed with
// where it was found.
class JsonReader {
public:
    JsonReader(QString baseDir) : m_baseDir(std::move(baseDir)) {}

    // On failure out may already hold the workspaces read before the bad one; loadJson then drops
    // them all.
    bool read(const QByteArray& json, std::vector<std::shared_ptr<WorkspaceNode>>& out) {
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
        if (parseError.error != QJsonParseError::NoError)
            return fail(QStringLiteral("not JSON (%1 at offset %2)")
                            .arg(parseError.errorString())
                            .arg(parseError.offset));
        if (!doc.isObject())
            return fail(QStringLiteral("the document is not a JSON object"));
        const QJsonObject root = doc.object();
        // The root may hold nothing but "workspaces"; any other key fails the whole document.
        if (!knownKeys(root, {QStringLiteral("workspaces")}, QString()))
            return false;
        if (!root.value(QLatin1String("workspaces")).isArray())
            return fail(QStringLiteral("missing \"workspaces\" (an array)"));
        const QJsonArray workspaces = root.value(QLatin1String("workspaces")).toArray();
        int index = 0;
        for (const QJsonValue& wsValue : workspaces) {
            ++index;
            // Workspaces are counted from 1 for messages until a name is known.
            m_where = QStringLiteral("workspace %1").arg(index);
            auto ws = readWorkspace(wsValue);
            if (!ws)
                return false;
            out.push_back(ws);
        }
        return true;
    }

    QString error;

private:
    // Always returns false, so callers can write return fail(...).
    bool fail(const QString& what) {
        error = m_where.isEmpty() ? what : m_where + QStringLiteral(": ") + what;
        return false;
    }

    // where is a ready-made prefix that already ends in ": ", or is empty.
    bool knownKeys(const QJsonObject& object, const QStringList& keys, const QString& where) {
        for (auto it = object.begin(); it != object.end(); ++it)
            if (!keys.contains(it.key()))
                return fail(where + QStringLiteral("unknown field \"%1\"").arg(it.key()));
        return true;
    }

    // There are three outcomes: an absent key gives an empty string, a string gives its value, and
    // anything else records an error and gives nullopt. An absent field therefore reads the same
    // as "".
    std::optional<QString> text(const QJsonObject& object, const char* key, const QString& where) {
        const QJsonValue v = object.value(QLatin1String(key));
        if (v.isUndefined())
            return QString();
        if (!v.isString()) {
            fail(where + QStringLiteral("\"%1\" is not a text").arg(QLatin1String(key)));
            return std::nullopt;
        }
        return v.toString();
    }

    std::shared_ptr<WorkspaceNode> readWorkspace(const QJsonValue& value) {
        if (!value.isObject()) {
            fail(QStringLiteral("not a JSON object"));
            return nullptr;
        }
        const QJsonObject object = value.toObject();
        if (!knownKeys(object,
                       {QStringLiteral("name"), QStringLiteral("selected"), QStringLiteral("cueLists")},
                       QString()))
            return nullptr;
        auto ws = std::make_shared<WorkspaceNode>();
        const auto name = text(object, "name", QString());
        if (!name)
            return nullptr;
        ws->name = *name;
        if (!ws->name.isEmpty())
            m_where = QStringLiteral("workspace \"%1\"").arg(ws->name);
        // ID uniqueness, cue numbering and the ID lookup restart for each workspace, so two
        // workspaces may reuse a uniqueID.
        m_ids.clear();
        m_cueCount = 0;
        m_byId.clear();

        // An absent "cueLists" reads as an empty array, so the workspace has no lists.
        const QJsonValue lists = object.value(QLatin1String("cueLists"));
        if (!lists.isUndefined() && !lists.isArray()) {
            fail(QStringLiteral("\"cueLists\" is not an array"));
            return nullptr;
        }
        int listIndex = 0;
        for (const QJsonValue& listValue : lists.toArray()) {
            ++listIndex;
            const QString where = QStringLiteral("cue list %1: ").arg(listIndex);
            if (!listValue.isObject()) {
                fail(where + QStringLiteral("not a JSON object"));
                return nullptr;
            }
            const QJsonObject listObject = listValue.toObject();
            if (!knownKeys(listObject,
                           {QStringLiteral("name"), QStringLiteral("uniqueID"), QStringLiteral("cues")},
                           where))
                return nullptr;
            auto list = std::make_shared<CueNode>();
            list->type = QStringLiteral("Cue List");
            list->workspace = ws;
            const auto listName = text(listObject, "name", where);
            const auto listId = text(listObject, "uniqueID", where);
            if (!listName || !listId)
                return nullptr;
            list->name = *listName;
            // A list without an ID gets a fresh upper-case UUID, whereas a cue must bring its own.
            list->uniqueID =
                listId->isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() : *listId;
            // Lists and cues share one ID set, so a cue cannot reuse a list's ID.
            if (!claimId(list->uniqueID, where))
                return nullptr;
            if (!readChildren(listObject, list, ws, where))
                return nullptr;
            ws->cueLists.push_back(list);
        }

        // "selected" is read after every list, so it may name any cue of the workspace. Lists are
        // never put in m_byId, so naming a list fails.
        const QJsonValue selected = object.value(QLatin1String("selected"));
        if (!selected.isUndefined() && !selected.isArray()) {
            fail(QStringLiteral("\"selected\" is not an array"));
            return nullptr;
        }
        for (const QJsonValue& id : selected.toArray()) {
            const auto it = m_byId.find(id.toString());
            // A non-string entry converts to an empty string, hence the explicit string check. The
            // message shows the entry as compact JSON; the number 5 appears as [5].
            if (!id.isString() || it == m_byId.end()) {
                fail(QStringLiteral("selected cue %1 does not exist")
                         .arg(QString::fromUtf8(
                             QJsonDocument(QJsonArray{id}).toJson(QJsonDocument::Compact))));
                return nullptr;
            }
            ws->selected.push_back(it->second);
        }
        return ws;
    }

    bool claimId(const QString& id, const QString& where) {
        if (m_ids.contains(id))
            return fail(where + QStringLiteral("uniqueID \"%1\" is used twice").arg(id));
        m_ids.insert(id);
        return true;
    }

    // An absent "cues" means no children, and it is not an error.
    bool readChildren(const QJsonObject& object, const std::shared_ptr<CueNode>& parent,
                      const std::shared_ptr<WorkspaceNode>& ws, const QString& where) {
        const QJsonValue cues = object.value(QLatin1String("cues"));
        if (cues.isUndefined())
            return true;
        if (!cues.isArray())
            return fail(where + QStringLiteral("\"cues\" is not an array"));
        for (const QJsonValue& cueValue : cues.toArray()) {
            auto cue = readCue(cueValue, ws);
            if (!cue)
                return false;
            cue->parent = parent;
            parent->children.push_back(cue);
        }
        return true;
    }

    // m_cueCount numbers every cue object of the workspace in reading order, nested ones included,
    // so "cue 7" is the seventh one met.
    std::shared_ptr<CueNode> readCue(const QJsonValue& value, const std::shared_ptr<WorkspaceNode>& ws) {
        ++m_cueCount;
        // The count is taken before any checks, so even a cue that is not an object uses up a
        // number.
        QString where = QStringLiteral("cue %1: ").arg(m_cueCount);
        if (!value.isObject()) {
            fail(where + QStringLiteral("not a JSON object"));
            return nullptr;
        }
        const QJsonObject object = value.toObject();
        if (!knownKeys(object,
                       {QStringLiteral("uniqueID"), QStringLiteral("type"), QStringLiteral("number"),
                        QStringLiteral("name"), QStringLiteral("notes"), QStringLiteral("fileTarget"),
                        QStringLiteral("duration"), QStringLiteral("sliceMarkers"),
                        QStringLiteral("lastSlicePlayCount"), QStringLiteral("scriptSource"),
                        QStringLiteral("cues")},
                       where))
            return nullptr;
        auto cue = std::make_shared<CueNode>();
        cue->workspace = ws;
        if (!object.value(QLatin1String("uniqueID")).isString() ||
            object.value(QLatin1String("uniqueID")).toString().isEmpty()) {
            fail(where + QStringLiteral("missing \"uniqueID\""));
            return nullptr;
        }
        cue->uniqueID = object.value(QLatin1String("uniqueID")).toString();
        where = QStringLiteral("cue %1 (\"%2\"): ").arg(m_cueCount).arg(cue->uniqueID);
        if (!object.value(QLatin1String("type")).isString()) {
            fail(where + QStringLiteral("missing \"type\""));
            return nullptr;
        }
        cue->type = object.value(QLatin1String("type")).toString();
        // The type must match one of kCueTypes exactly, case included.
        if (!kCueTypes.contains(cue->type)) {
            fail(where + QStringLiteral("unknown type \"%1\" (known: %2)")
                             .arg(cue->type, kCueTypes.join(QStringLiteral(", "))));
            return nullptr;
        }
        // The ID is claimed only after the type is accepted, so a cue with a bad type reports its
        // type rather than a duplicate ID.
        if (!claimId(cue->uniqueID, where))
            return nullptr;
        m_byId[cue->uniqueID] = cue;

        const auto number = text(object, "number", where);
        const auto name = text(object, "name", where);
        const auto notes = text(object, "notes", where);
        const auto source = text(object, "scriptSource", where);
        const auto file = text(object, "fileTarget", where);
        if (!number || !name || !notes || !source || !file)
            return nullptr;
        cue->number = *number;
        cue->name = *name;
        cue->notes = *notes;
        cue->scriptSource = *source;
        // Relative targets resolve against baseDir and are normalised: base "/show" with
        // "midi/../a.mid" gives "/show/a.mid". Absolute paths keep their own location.
        if (!file->isEmpty())
            cue->fileTarget = QDir::cleanPath(QDir(m_baseDir).absoluteFilePath(*file));

        const QJsonValue duration = object.value(QLatin1String("duration"));
        if (!duration.isUndefined()) {
            // The duration must be a finite, non-negative number of seconds.
            if (!duration.isDouble() || !std::isfinite(duration.toDouble()) || duration.toDouble() < 0.0) {
                fail(where + QStringLiteral("\"duration\" is not a number of seconds"));
                return nullptr;
            }
            cue->duration = duration.toDouble();
        } else if (cue->type == QLatin1String("Memo")) {
            cue->duration = 0.0; // a Memo cue has no action: it ends as it starts
        }

        const QJsonValue markers = object.value(QLatin1String("sliceMarkers"));
        if (!markers.isUndefined()) {
            if (!markers.isArray()) {
                fail(where + QStringLiteral("\"sliceMarkers\" is not an array"));
                return nullptr;
            }
            for (const QJsonValue& marker : markers.toArray()) {
                const QJsonArray pair = marker.toArray();
                // toArray on a non-array gives an empty array, so the array check is needed. The
                // play count must be a whole number.
                if (!marker.isArray() || pair.size() != 2 || !pair[0].isDouble() || !isWhole(pair[1])) {
                    fail(where + QStringLiteral("a slice marker is not [time, play count]"));
                    return nullptr;
                }
                cue->sliceMarkers.emplace_back(pair[0].toDouble(),
                                               static_cast<std::int64_t>(pair[1].toDouble()));
            }
        }
        const QJsonValue playCount = object.value(QLatin1String("lastSlicePlayCount"));
        if (!playCount.isUndefined()) {
            if (!isWhole(playCount)) {
                fail(where + QStringLiteral("\"lastSlicePlayCount\" is not a whole number"));
                return nullptr;
            }
            cue->lastSlicePlayCount = static_cast<std::int64_t>(playCount.toDouble());
        }
        // A non-Group cue fails even when its "cues" array is empty; readChildren below adds
        // children only to groups.
        if (object.contains(QLatin1String("cues")) && !cue->isGroup()) {
            fail(where + QStringLiteral("only a Group cue has \"cues\""));
            return nullptr;
        }
        if (!readChildren(object, cue, ws, where))
            return nullptr;
        return cue;
    }

    // The 9e15 limit stays below 2^53, where doubles still hold every integer exactly and the
    // int64 cast is defined: 3.0 passes, 3.5 fails, and a string fails isDouble.
    static bool isWhole(const QJsonValue& v) {
        const double d = v.toDouble();
        return v.isDouble() && std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9.0e15;
    }

    QString m_baseDir;
    QString m_where;
    QSet<QString> m_ids;
    std::map<QString, std::shared_ptr<CueNode>> m_byId;
    int m_cueCount = 0;
};

// Pre-order: each child is followed by all of its descendants, and the children of node get depth.
void collect(const std::shared_ptr<CueNode>& node, int depth,
             std::vector<std::pair<std::shared_ptr<CueNode>, int>>& out) {
    for (const auto& child : node->children) {
        out.emplace_back(child, depth);
        collect(child, depth + 1, out);
    }
}

// The cue lists themselves are left out; their direct children have depth 0.
std::vector<std::pair<std::shared_ptr<CueNode>, int>> allCues(const WorkspaceNode& ws) {
    std::vector<std::pair<std::shared_ptr<CueNode>, int>> out;
    for (const auto& list : ws.cueLists)
        collect(list, 0, out);
    return out;
}

void markDeleted(CueNode& cue) {
    cue.deleted = true;
    for (const auto& child : cue.children)
        markDeleted(*child);
}

// Walks up the parent chain starting at cue itself, so a cue counts as within itself.
bool isWithin(const CueNode* cue, const CueNode* ancestor) {
    for (const CueNode* c = cue; c; c = c->parent.lock().get())
        if (c == ancestor)
            return true;
    return false;
}

} // namespace

// Parsing and the target checks run without the lock; only the swap of the trees holds m_mutex.
bool WorkspaceModel::loadJson(const QByteArray& json, const QString& baseDir, QString* error,
                              QStringList* warnings) {
    JsonReader reader(baseDir);
    std::vector<std::shared_ptr<WorkspaceNode>> workspaces;
    // A failed load leaves the current workspaces as they were.
    if (!reader.read(json, workspaces)) {
        if (error)
            *error = reader.error;
        return false;
    }
    // QLab flags a cue whose target is gone as soon as the workspace opens; so does the stand-in.
    for (const auto& ws : workspaces)
        for (auto& [cue, depth] : allCues(*ws)) {
            // Only MIDI File targets are checked at load time.
            if (cue->type != QLatin1String("MIDI File"))
                continue;
            QString warning;
            // problem reaches the window's State column through rows.
            if (!cue->fileTarget) {
                cue->problem = QStringLiteral("no file target");
                warning = QStringLiteral("has no file target");
            } else if (!QFileInfo(*cue->fileTarget).isFile()) {
                cue->problem = QStringLiteral("file missing");
                warning = QStringLiteral("its file %1 is missing").arg(*cue->fileTarget);
            } else {
                continue;
            }
            if (warnings)
                warnings->append(
                    QStringLiteral("workspace \"%1\", MIDI File %2: %3")
                        .arg(ws->name, cueLabel(cue->number, cue->name, cue->uniqueID), warning));
        }
    std::lock_guard lock(m_mutex);
    // Scripts may still hold cues of the old workspaces: they now name cues that no longer exist.
    for (const auto& ws : m_workspaces)
        for (const auto& list : ws->cueLists) {
            // Stopping bumps the generation of any running Script cue, so its later scriptEnded
            // changes nothing, and marking the cue deleted makes every further call on it throw.
            stop(*list);
            markDeleted(*list);
        }
    m_workspaces = std::move(workspaces);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Queries

std::vector<std::shared_ptr<WorkspaceNode>> WorkspaceModel::workspaces() const {
    std::lock_guard lock(m_mutex);
    // Returns a copy of the vector, so the caller sees the workspaces as they were at the call.
    return m_workspaces;
}

std::shared_ptr<WorkspaceNode> WorkspaceModel::frontWorkspace() const {
    std::lock_guard lock(m_mutex);
    // The front workspace is the first one in the file; with none loaded the result is null.
    return m_workspaces.empty() ? nullptr : m_workspaces.front();
}

// Every cue of every list, flattened depth-first, without the lists.
std::vector<std::shared_ptr<CueNode>> WorkspaceModel::cues(const WorkspaceNode& ws) const {
    std::lock_guard lock(m_mutex);
    std::vector<std::shared_ptr<CueNode>> out;
    for (auto& [cue, depth] : allCues(ws))
        out.push_back(cue);
    return out;
}

std::vector<std::shared_ptr<CueNode>> WorkspaceModel::selected(const WorkspaceNode& ws) const {
    std::lock_guard lock(m_mutex);
    return ws.selected;
}

// A single clock reading is used for every cue, so the states are consistent with each other.
std::vector<std::shared_ptr<CueNode>> WorkspaceModel::activeCues(const WorkspaceNode& ws) const {
    std::lock_guard lock(m_mutex);
    const double now = m_clock.nowUnixSeconds();
    std::vector<std::shared_ptr<CueNode>> out;
    for (auto& [cue, depth] : allCues(ws))
        if (isRunning(*cue, now))
            out.push_back(cue);
    // Orders cues by when they were started, and the stable sort keeps depth-first order for equal
    // sequences.
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a->startSequence < b->startSequence; });
    return out;
}

// The order of the checks matters. Deleted cues and cue lists never run. Script cues follow their
// flag alone. Other cues must have been started, then run until their duration is used up, or, as
// a Group without a duration, while any child runs. Example: a cue loaded at 2 s with a duration
// of 5, started at wall time 100, runs until 103.
bool WorkspaceModel::isRunning(const CueNode& cue, double now) const {
    if (cue.deleted || cue.isCueList())
        return false;
    if (cue.isScript())
        return cue.scriptRunning;
    if (!cue.playing)
        return false;
    // Clamping at zero keeps a clock that reads earlier than startWall from giving negative play
    // time.
    if (cue.duration)
        return cue.startOffset + std::max(0.0, now - cue.startWall) < *cue.duration;
    if (cue.isGroup())
        return std::any_of(cue.children.begin(), cue.children.end(),
                           [&](const auto& child) { return isRunning(*child, now); });
    return true; // no duration: runs until it is stopped
}

// While running, played time is capped at the duration. Otherwise the result is the loaded time,
// or 0, so a cue that has finished shows 0 again.
double WorkspaceModel::elapsed(const CueNode& cue, double now) const {
    if (isRunning(cue, now)) {
        const double played = cue.startOffset + std::max(0.0, now - cue.startWall);
        return cue.duration ? std::min(played, *cue.duration) : played;
    }
    return cue.loaded ? cue.loadedAt : 0.0;
}

// Every verb reports the kCantGet number, with messages such as Can't start cue id "X": the cue
// has been deleted.
void WorkspaceModel::checkAlive(const std::shared_ptr<CueNode>& cue, const QString& what) const {
    if (cue->deleted)
        throw ScriptError(
            QStringLiteral("Can't %1 cue id \"%2\": the cue has been deleted.").arg(what, cue->uniqueID),
            errnum::kCantGet);
}

Value WorkspaceModel::property(const std::shared_ptr<CueNode>& cue, CueProperty p) const {
    std::lock_guard lock(m_mutex);
    checkAlive(cue, QStringLiteral("get ") + propertyName(p) + QStringLiteral(" of"));
    const auto cantGet = [&]() -> ScriptError {
        return ScriptError(
            QStringLiteral("Can't get %1 of %2.").arg(propertyName(p), describe(Value::fromCue(cue))),
            errnum::kCantGet);
    };
    // Only Audio and MIDI File cues have a file target.
    const bool media = cue->type == QLatin1String("Audio") || cue->type == QLatin1String("MIDI File");
    switch (p) {
    case CueProperty::UniqueID:
        return Value::fromText(cue->uniqueID);
    case CueProperty::QNumber:
        return Value::fromText(cue->number);
    case CueProperty::QName:
        return Value::fromText(cue->name);
    case CueProperty::QType:
        return Value::fromText(cue->type);
    case CueProperty::Notes:
        return Value::fromText(cue->notes);
    case CueProperty::FileTarget:
        if (!media)
            throw cantGet();
        // A media cue without a target answers with a missing value instead of an error.
        return cue->fileTarget ? Value::fromFile(*cue->fileTarget) : Value::missing();
    case CueProperty::SliceMarkers: {
        if (cue->type != QLatin1String("Audio"))
            throw cantGet();
        std::vector<Value> markers;
        for (const auto& [time, count] : cue->sliceMarkers)
            markers.push_back(Value::fromList({Value::fromReal(time), Value::fromInt(count)}));
        return Value::fromList(std::move(markers));
    }
    case CueProperty::LastSlicePlayCount:
        if (cue->type != QLatin1String("Audio"))
            throw cantGet();
        return Value::fromInt(cue->lastSlicePlayCount);
    case CueProperty::Running:
        return Value::fromBool(isRunning(*cue, m_clock.nowUnixSeconds()));
    case CueProperty::ActionElapsed:
        return Value::fromReal(elapsed(*cue, m_clock.nowUnixSeconds()));
    case CueProperty::ScriptSource:
        if (!cue->isScript())
            throw cantGet();
        return Value::fromText(cue->scriptSource);
    // A cue list has no parent, so asking for its parent throws.
    case CueProperty::Parent: {
        auto parent = cue->parent.lock();
        if (!parent)
            throw cantGet();
        return Value::fromCue(parent);
    }
    case CueProperty::Cues: {
        // Only a Group or a cue list has child cues to give.
        if (!cue->isGroup() && !cue->isCueList())
            throw cantGet();
        std::vector<Value> children;
        for (const auto& child : cue->children)
            children.push_back(Value::fromCue(child));
        return Value::fromList(std::move(children));
    }
    }
    throw cantGet();
}

void WorkspaceModel::setProperty(const std::shared_ptr<CueNode>& cue, CueProperty p, const Value& v) {
    const auto cantSet = [&]() -> ScriptError {
        return ScriptError(QStringLiteral("Can't set %1 of %2 to %3.")
                               .arg(propertyName(p), describe(Value::fromCue(cue)), describe(v)),
                           errnum::kCantSet);
    };
    // The value's kind is checked before the lock and before checkAlive, so a list or a cue value
    // gives a can't-set error even on a deleted cue.
    if (v.kind != Value::Kind::Text && v.kind != Value::Kind::Integer && v.kind != Value::Kind::Real)
        throw cantSet();
    const QString text = toText(v, QString());
    std::lock_guard lock(m_mutex);
    checkAlive(cue, QStringLiteral("set ") + propertyName(p) + QStringLiteral(" of"));
    // Only the number, the name and, for a Script cue, the script source can be set; every other
    // property throws cantSet.
    switch (p) {
    case CueProperty::QNumber:
        cue->number = text;
        return;
    case CueProperty::QName:
        cue->name = text;
        return;
    case CueProperty::ScriptSource:
        if (!cue->isScript())
            break;
        cue->scriptSource = text;
        return;
    default:
        break;
    }
    throw cantSet();
}

// ---------------------------------------------------------------------------------------------
// Playback

void WorkspaceModel::stop(CueNode& cue) {
    // Clears the play and load state of the cue and all its descendants. A running script's
    // generation is bumped, so the generation its run was launched with no longer matches in
    // scriptEnded.
    cue.playing = false;
    cue.loaded = false;
    if (cue.scriptRunning) {
        cue.scriptRunning = false;
        ++cue.scriptGeneration;
    }
    for (const auto& child : cue.children)
        stop(*child);
}

// Only a finite, non-negative time is accepted. After stopping the cue, it and every descendant
// except Script cues are marked to start from that time: loading a Group at 10 s starts each of
// its children at 10 s.
void WorkspaceModel::load(const std::shared_ptr<CueNode>& cue, double time) {
    std::lock_guard lock(m_mutex);
    checkAlive(cue, QStringLiteral("load"));
    if (!std::isfinite(time) || time < 0.0)
        throw ScriptError(QStringLiteral("Can't load %1 to time %2.")
                              .arg(describe(Value::fromCue(cue)), formatDouble(time)),
                          errnum::kGeneric);
    // Loading a playing cue stops it there: it then waits at the new time for its start.
    stop(*cue);
    // The cue itself leads the list, followed by its descendants; the depths are not used.
    std::vector<std::pair<std::shared_ptr<CueNode>, int>> all{{cue, 0}};
    collect(cue, 1, all);
    for (auto& [c, depth] : all) {
        if (c->isScript())
            continue; // a Script cue has no action to prepare
        c->loaded = true;
        c->loadedAt = time;
    }
}

// Cue lists cannot be started. The Script cues that need running come back as launches in the
// order they were started, and this call does not run them.
std::vector<ScriptLaunch> WorkspaceModel::start(const std::shared_ptr<CueNode>& cue) {
    std::lock_guard lock(m_mutex);
    checkAlive(cue, QStringLiteral("start"));
    if (cue->isCueList())
        throw ScriptError(QStringLiteral("Can't start %1.").arg(describe(Value::fromCue(cue))),
                          errnum::kGeneric);
    std::vector<ScriptLaunch> launches;
    startLocked(cue, m_clock.nowUnixSeconds(), launches);
    return launches;
}

void WorkspaceModel::startLocked(const std::shared_ptr<CueNode>& cue, double now,
                                 std::vector<ScriptLaunch>& launches) {
    // A Group without a duration counts as running while any child runs, so starting it then does
    // nothing, not even for its idle children.
    if (isRunning(*cue, now))
        return; // starting a running cue changes nothing
    // Each started cue gets the next sequence number, parents before their children.
    cue->startSequence = m_nextSequence++;
    if (cue->isScript()) {
        cue->scriptRunning = true;
        cue->playing = true;
        cue->startWall = now;
        cue->startOffset = 0.0;
        // The new generation travels with the launch; scriptEnded must receive that same number to
        // mark the run over.
        launches.push_back({cue, cue->scriptSource, ++cue->scriptGeneration});
        return;
    }
    cue->playing = true;
    cue->startWall = now;
    // The loaded time is used once: a cue loaded at 4 s with a duration of 10 plays for 6 more
    // seconds, and the next start begins at 0.
    cue->startOffset = cue->loaded ? cue->loadedAt : 0.0;
    cue->loaded = false;
    for (const auto& child : cue->children)
        startLocked(child, now, launches);
}

void WorkspaceModel::panic(const std::shared_ptr<CueNode>& cue) {
    std::lock_guard lock(m_mutex);
    checkAlive(cue, QStringLiteral("panic"));
    stop(*cue);
}

// A stale generation is ignored. For example, a run launched with generation 3 that ends after the
// cue was stopped and restarted as generation 5 leaves the new run alone.
void WorkspaceModel::scriptEnded(const std::shared_ptr<CueNode>& cue, std::uint64_t generation) {
    std::lock_guard lock(m_mutex);
    if (cue->scriptGeneration == generation) {
        cue->scriptRunning = false;
        cue->playing = false;
    }
}

void WorkspaceModel::remove(const std::shared_ptr<CueNode>& cue) {
    std::lock_guard lock(m_mutex);
    checkAlive(cue, QStringLiteral("delete"));
    auto parent = cue->parent.lock();
    // Cue lists and cues without a parent cannot be deleted.
    if (cue->isCueList() || !parent)
        throw ScriptError(QStringLiteral("Can't delete %1.").arg(describe(Value::fromCue(cue))),
                          errnum::kGeneric);
    stop(*cue);
    auto& siblings = parent->children;
    // Removes every occurrence of the cue from its parent's children.
    siblings.erase(std::remove(siblings.begin(), siblings.end(), cue), siblings.end());
    markDeleted(*cue);
    // Drops every selected cue that lies in the removed subtree, including the cue itself.
    if (auto ws = cue->workspace.lock()) {
        auto& sel = ws->selected;
        sel.erase(std::remove_if(sel.begin(), sel.end(),
                                 [&](const auto& s) { return isWithin(s.get(), cue.get()); }),
                  sel.end());
    }
}

// Adds a new Script cue right after the last selected cue in that cue's parent, or at the end of
// the first cue list. If the workspace has no list, one named "Main Cue List" is made first. The
// new cue becomes the only selection.
std::shared_ptr<CueNode> WorkspaceModel::makeScriptCue(WorkspaceNode& ws) {
    std::lock_guard lock(m_mutex);
    auto cue = std::make_shared<CueNode>();
    cue->uniqueID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    cue->type = QStringLiteral("Script");
    // The workspace link is set only when ws is one of the loaded workspaces; otherwise it stays
    // empty.
    for (const auto& candidate : m_workspaces)
        if (candidate.get() == &ws)
            cue->workspace = candidate;

    std::shared_ptr<CueNode> after = ws.selected.empty() ? nullptr : ws.selected.back();
    // With nothing selected, or a selection that has no parent, the cue goes to the first cue
    // list.
    std::shared_ptr<CueNode> container = after ? after->parent.lock() : nullptr;
    if (container) {
        auto& siblings = container->children;
        siblings.insert(std::find(siblings.begin(), siblings.end(), after) + 1, cue);
    } else {
        if (ws.cueLists.empty()) {
            auto list = std::make_shared<CueNode>();
            list->type = QStringLiteral("Cue List");
            list->name = QStringLiteral("Main Cue List");
            list->uniqueID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
            list->workspace = cue->workspace;
            ws.cueLists.push_back(list);
        }
        container = ws.cueLists.front();
        container->children.push_back(cue);
    }
    cue->parent = container;
    ws.selected = {cue};
    return cue;
}

// ---------------------------------------------------------------------------------------------
// Window

std::vector<WorkspaceModel::Row> WorkspaceModel::rows(const WorkspaceNode& ws) const {
    // One row per cue in depth-first order, which is the order the window's tree relies on. All
    // rows share one clock reading.
    std::lock_guard lock(m_mutex);
    const double now = m_clock.nowUnixSeconds();
    std::vector<Row> out;
    for (auto& [cue, depth] : allCues(ws)) {
        Row row;
        row.cue = cue;
        row.uniqueID = cue->uniqueID;
        row.number = cue->number;
        row.name = cue->name;
        row.type = cue->type;
        row.problem = cue->problem;
        row.depth = depth;
        row.running = isRunning(*cue, now);
        row.selected = std::find(ws.selected.begin(), ws.selected.end(), cue) != ws.selected.end();
        row.elapsed = elapsed(*cue, now);
        out.push_back(row);
    }
    return out;
}

// Only cues are searched, not cue lists, and the first cue with the ID wins.
std::shared_ptr<CueNode> WorkspaceModel::find(const WorkspaceNode& ws, const QString& uniqueID) const {
    std::lock_guard lock(m_mutex);
    for (auto& [cue, depth] : allCues(ws))
        if (cue->uniqueID == uniqueID)
            return cue;
    return nullptr;
}

void WorkspaceModel::select(WorkspaceNode& ws, const QString& uniqueID) {
    // find takes and releases the lock on its own; the lock is taken again only to change the
    // selection. An unknown ID leaves the selection unchanged.
    auto cue = find(ws, uniqueID);
    if (!cue)
        return;
    std::lock_guard lock(m_mutex);
    ws.selected = {cue};
}

std::shared_ptr<CueNode> WorkspaceModel::lastSelected(const WorkspaceNode& ws) const {
    std::lock_guard lock(m_mutex);
    return ws.selected.empty() ? nullptr : ws.selected.back();
}

// Stops every cue in every list without checking for deleted cues.
void WorkspaceModel::stopAll(const WorkspaceNode& ws) {
    std::lock_guard lock(m_mutex);
    for (const auto& list : ws.cueLists)
        stop(*list);
}

} // namespace tavro::standin
