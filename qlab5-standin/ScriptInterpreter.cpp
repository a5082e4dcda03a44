/*
 * Runs a parsed script against the host's services. runScript checks and parses the source, then
 * an Interpreter walks the syntax tree, exec for statements and eval for expressions, and reports
 * the answer or the error as a ScriptOutcome. The interpreter object holds all state for the run:
 * variables keyed by lower-cased name, text item delimiters, the last result, a stack of tell
 * targets and one of `with timeout` seconds. Evaluation charges steps, value size, list nesting
 * and held bytes against services.limits, and a breach throws LimitReached past every try block.
 * Dialogs, shell commands, cue changes and Tavro commands all go out through ScriptServices, with
 * runShellCommand as the default shell.
 */
#include "qlab5-standin/ScriptInterpreter.h"

#include "base/TextFormat.h"
#include "qlab5-standin/ScriptSyntax.h"

#include <QHash>
#include <QProcess>
#include <QVariantList>

#include <cmath>
#include <limits>

namespace tavro::standin {

namespace {

// How a statement ended: Return unwinds to run with m_returnValue, Exit ends the innermost repeat
// loop, Normal goes on to the next statement.
enum class Flow { Normal, Return, Exit };

// Name of a property node for error messages: the cue property when set, otherwise the workspace
// term, and empty when there is neither.
QString cuePropertyText(const Node& n) {
    if (n.cueProperty)
        return propertyName(*n.cueProperty);
    switch (n.workspaceTerm) {
    case WorkspaceTerm::Workspaces:
        return QStringLiteral("workspaces");
    case WorkspaceTerm::FrontWorkspace:
        return QStringLiteral("front workspace");
    case WorkspaceTerm::Selected:
        return QStringLiteral("selected");
    case WorkspaceTerm::ActiveCues:
        return QStringLiteral("active cues");
    case WorkspaceTerm::None:
        break;
    }
    return {};
}

// Only Ne is shown as ≠; every other op is shown as =, as in the error text of firstCueWhose.
QString opText(Op op) {
    return op == Op::Ne ? QStringLiteral("\u2260") : QStringLiteral("=");
}

std::vector<Value> cueValues(const std::vector<std::shared_ptr<CueNode>>& cues) {
    std::vector<Value> out;
    out.reserve(cues.size());
    for (const auto& cue : cues)
        out.push_back(Value::fromCue(cue));
    return out;
}

// Sets a variable for the lifetime of one scope and restores the list of targets on the way out,
// also when an error leaves the scope.
template <typename T> class PushGuard {
public:
    PushGuard(std::vector<T>& stack, T value) : m_stack(stack) { m_stack.push_back(std::move(value)); }
    ~PushGuard() { m_stack.pop_back(); }
    PushGuard(const PushGuard&) = delete;
    PushGuard& operator=(const PushGuard&) = delete;

private:
    std::vector<T>& m_stack;
};

// A number that stands for a whole count or position: none for fractions and for values beyond
// what a position can be.
std::optional<std::int64_t> wholeNumber(const Value& number) {
    if (number.kind == Value::Kind::Integer)
        return number.integer;
    // Integers pass as they are; reals must be finite and whole and at most 9e15 in size, so 3.0
    // gives 3 while 2.5, NaN and 1e16 give none.
    constexpr double kLimit = 9.0e15;
    if (!std::isfinite(number.real) || std::floor(number.real) != number.real ||
        std::fabs(number.real) > kLimit)
        return std::nullopt;
    return static_cast<std::int64_t>(number.real);
}

// Icons and button numbers are small whole numbers.
std::int64_t smallWholeNumber(double value, const QString& what) {
    // Throws error -50 for fractions, infinities and magnitudes above a million; 2.0 gives 2, 2.5
    // fails.
    if (!std::isfinite(value) || std::floor(value) != value || std::fabs(value) > 1.0e6)
        throw ScriptError(QStringLiteral("There is no %1 %2.").arg(what, formatDouble(value)), -50);
    return static_cast<std::int64_t>(value);
}

// A run that met one of its limits; unlike a ScriptError, no `try` block catches it.
struct LimitReached : std::runtime_error {
    // Derives from std::runtime_error rather than ScriptError, so the Try case's catch lets it
    // pass and only run handles it.
    explicit LimitReached(QString message_)
        : std::runtime_error(message_.toStdString()), message(std::move(message_)) {}
    QString message;
};

class Interpreter {
public:
    explicit Interpreter(ScriptServices& services) : s(services) {
        // The delimiters start as a list of one empty text, so list items join with nothing
        // between them and text items are single characters.
        m_delimiters = Value::fromList({Value::fromText(QString())});
    }

    // A returned value wins over the last result; an Exit at top level ends the run like reaching
    // the end. LimitReached and bad_alloc are also reported to limitReached, while any other
    // std::exception becomes a plain failed run.
    ScriptOutcome run(const Node& script) {
        try {
            const Flow flow = exec(script);
            const Value& answer = flow == Flow::Return ? m_returnValue : m_result;
            return ScriptOutcome::succeeded(toDescriptor(answer));
        } catch (const ScriptError& e) {
            return ScriptOutcome::runFailed(e.message);
        } catch (const LimitReached& e) {
            if (s.limitReached)
                s.limitReached(e.message);
            return ScriptOutcome::runFailed(e.message);
        } catch (const std::bad_alloc&) {
            const QString message = QStringLiteral("The script needs more memory than there is.");
            if (s.limitReached)
                s.limitReached(message);
            return ScriptOutcome::runFailed(message);
        } catch (const std::exception& e) {
            return ScriptOutcome::runFailed(QString::fromLocal8Bit(e.what()));
        }
    }

private:
    // ---- limits ----

    void step(std::int64_t count = 1) {
        // The count runs for the whole script; exec and eval each charge one per node, and eval
        // also charges for the size of what it makes.
        m_steps += count;
        if (m_steps > s.limits.maxSteps)
            throw LimitReached(QStringLiteral("The script ran too long: a run may take at most %1 steps.")
                                   .arg(formatInteger(s.limits.maxSteps)));
    }

    static QString megabytes(std::int64_t bytes) {
        // Shifting by 20 floors to whole mebibytes: 1,572,864 bytes gives 1 MB.
        return formatInteger(bytes >> 20) + QStringLiteral(" MB");
    }

    [[noreturn]] void tooLarge() const {
        throw LimitReached(QStringLiteral("The value is too large: one value may hold at most %1.")
                               .arg(megabytes(s.limits.maxValueBytes)));
    }

    // Every value that a list, a record or a text can grow into passes here, before it is made.
    void checkSize(std::int64_t weight, int depth) const {
        // Callers pass the weight and depth the value would have after the change, so nothing
        // oversized is ever built.
        if (weight > s.limits.maxValueBytes)
            tooLarge();
        if (depth > s.limits.maxListNesting)
            throw LimitReached(QStringLiteral("The list is nested too deeply: lists may nest %1 levels.")
                                   .arg(formatInteger(s.limits.maxListNesting)));
    }
    const Value& checked(const Value& v) const {
        checkSize(v.weight, v.depth);
        return v;
    }

    // What the run's variables would hold together after a change, before it is made.
    void checkHeld(std::int64_t held) const {
        if (held > s.limits.maxHeldBytes)
            throw LimitReached(QStringLiteral("The script holds too much: its variables may hold at most %1.")
                                   .arg(megabytes(s.limits.maxHeldBytes)));
    }

    // Variable names are case-insensitive. m_heldBytes sums the weights of all variables; a
    // replacement swaps the old weight for the new, so 100 held, old 30, new 50 gives 120. It is
    // checked before anything changes, so a refused set leaves the old value.
    void setVariable(const QString& name, Value v) {
        const QString key = name.toLower();
        const auto it = m_vars.find(key);
        const std::int64_t held = m_heldBytes - (it == m_vars.end() ? 0 : it->weight) + v.weight;
        checkHeld(held);
        m_heldBytes = held;
        m_vars.insert(key, std::move(v));
    }

    // ---- statements ----

    Flow exec(const Node& n) {
        step();
        switch (n.kind) {
        case NodeKind::Block:
            // A non-Normal flow stops the block and passes up unchanged.
            for (const auto& statement : n.kids) {
                const Flow flow = exec(*statement);
                if (flow != Flow::Normal)
                    return flow;
            }
            return Flow::Normal;
        case NodeKind::ExprStatement:
            // A bare expression's value becomes `result`, which run returns when no return is met.
            m_result = eval(*n.kids[0]);
            return Flow::Normal;
        case NodeKind::Set:
            // Nothing cannot be stored, so the value is checked first; assign then also sets
            // result.
            assign(*n.kids[0], requireValue(eval(*n.kids[1]), *n.kids[1]));
            return Flow::Normal;
        case NodeKind::Tell: {
            Value target = eval(*n.kids[0]);
            // The guard pops the target when the tell body ends, whether normally, by flow or by
            // error.
            PushGuard<Value> guard(m_targets, std::move(target));
            return exec(*n.kids[1]);
        }
        case NodeKind::If: {
            // Kids are condition and body pairs, plus a final else body when flag is set: 5 kids
            // with flag give 2 pairs and kids[4] as else.
            const std::size_t pairs = (n.kids.size() - (n.flag ? 1 : 0)) / 2;
            for (std::size_t i = 0; i < pairs; ++i)
                if (toBoolean(requireValue(eval(*n.kids[2 * i]), *n.kids[2 * i])))
                    return exec(*n.kids[2 * i + 1]);
            if (n.flag)
                return exec(*n.kids.back());
            return Flow::Normal;
        }
        case NodeKind::RepeatWithIn: {
            // The list is evaluated once before the loop, so the body changing its source does not
            // change the items walked.
            const std::vector<Value> items = toList(requireValue(eval(*n.kids[0]), *n.kids[0]));
            for (const Value& item : items) {
                // Each item is stored through setVariable, so it counts against held bytes like
                // any set.
                setVariable(n.name, item);
                const Flow flow = exec(*n.kids[1]);
                // Exit ends only this loop and becomes Normal; Return keeps unwinding.
                if (flow == Flow::Exit)
                    break;
                if (flow == Flow::Return)
                    return flow;
            }
            return Flow::Normal;
        }
        case NodeKind::ExitRepeat:
            return Flow::Exit;
        case NodeKind::Return:
            // A bare return yields nothing as the answer.
            m_returnValue = n.kids.empty() ? Value::nothing() : eval(*n.kids[0]);
            return Flow::Return;
        case NodeKind::Try: {
            // Only ScriptError is caught; LimitReached and bad_alloc pass through. A flow out of
            // the body passes through untouched, while an error fills the named message and number
            // variables and runs the on-error block if there is one.
            std::optional<ScriptError> caught;
            try {
                return exec(*n.kids[0]);
            } catch (const ScriptError& e) {
                caught = e;
            }
            if (!n.name.isEmpty())
                setVariable(n.name, Value::fromText(caught->message));
            if (!n.name2.isEmpty())
                setVariable(n.name2, Value::fromInt(caught->number));
            return n.kids.size() > 1 ? exec(*n.kids[1]) : Flow::Normal;
        }
        case NodeKind::WithTimeout: {
            // Nested blocks push in turn and only the innermost reaches a dialog; the value is
            // stored as given, and the dialog side ignores non-positive and non-finite times.
            const double seconds = toNumber(requireValue(eval(*n.kids[0]), *n.kids[0])).number();
            PushGuard<double> guard(m_timeouts, seconds);
            return exec(*n.kids[1]);
        }
        default:
            // Any other kind runs as an expression, and its value becomes result.
            m_result = eval(n);
            return Flow::Normal;
        }
    }

    void assign(const Node& target, const Value& v) {
        // result takes the value before the target is checked, so it holds it even when the set is
        // refused.
        m_result = v;
        switch (target.kind) {
        case NodeKind::Variable:
            setVariable(target.name, v);
            return;
        case NodeKind::TextItemDelimiters: {
            // One text or a list of texts only; anything else is refused with kCantSet and leaves
            // the delimiters as they were.
            const bool ok = v.kind == Value::Kind::Text ||
                            (v.kind == Value::Kind::List &&
                             std::all_of(v.items.begin(), v.items.end(),
                                         [](const Value& d) { return d.kind == Value::Kind::Text; }));
            if (!ok)
                throw ScriptError(QStringLiteral("Can't set text item delimiters to %1.").arg(describe(v)),
                                  errnum::kCantSet);
            m_delimiters = v;
            return;
        }
        case NodeKind::EndOf: {
            // `set end of` appends in place to a variable's list, checking held bytes, size and
            // depth before the append.
            const QString key = target.kids[0]->name.toLower();
            auto it = m_vars.find(key);
            if (it == m_vars.end())
                throw notDefined(target.kids[0]->name);
            if (it->kind != Value::Kind::List)
                throw ScriptError(
                    QStringLiteral("Can't set end of %1 to %2.").arg(describe(*it), describe(v)),
                    errnum::kCantSet);
            checkHeld(m_heldBytes + v.weight);
            // The list grows by v's weight, and v sits one level deeper than its own depth.
            checkSize(it->weight + v.weight, std::max(it->depth, v.depth + 1));
            m_heldBytes += v.weight;
            it->append(v);
            return;
        }
        case NodeKind::Property: {
            // Without an explicit object the property is set on the innermost tell target.
            const Value object = target.kids.empty() ? innermostTarget() : eval(*target.kids[0]);
            if (object.kind != Value::Kind::Cue)
                throw ScriptError(QStringLiteral("Can't set %1 of %2 to %3.")
                                      .arg(cuePropertyText(target), describe(object), describe(v)),
                                  errnum::kCantSet);
            s.model.setProperty(object.cue, *target.cueProperty, v);
            return;
        }
        default:
            throw ScriptError(QStringLiteral("Can't set that."), errnum::kCantSet);
        }
    }

    // ---- expressions ----

    static ScriptError notDefined(const QString& name) {
        return ScriptError(QStringLiteral("The variable %1 is not defined.").arg(name), errnum::kNotDefined);
    }

    // A command without a result cannot stand where a value is needed.
    const Value& requireValue(const Value& v, const Node& from) const {
        // A variable is reported as not defined by its own name; any other node gets the general
        // message.
        if (v.kind == Value::Kind::Nothing) {
            if (from.kind == NodeKind::Variable)
                throw notDefined(from.name);
            throw ScriptError(QStringLiteral("The command gives no result to use here."),
                              errnum::kNotDefined);
        }
        return v;
    }

    Value innermostTarget() const {
        if (m_targets.empty())
            throw ScriptError(QStringLiteral("There is no tell block to address."), errnum::kCantGet);
        return m_targets.back();
    }

    // The joining delimiter: the text itself, the first of a list, or empty for an empty list.
    QString delimiter() const {
        if (m_delimiters.kind == Value::Kind::List)
            return m_delimiters.items.empty() ? QString() : m_delimiters.items.front().text;
        return m_delimiters.text;
    }

    // Making a value costs a step for every kNodeWeight bytes it holds, so that copying large
    // values over and over meets the limit on steps.
    Value eval(const Node& n) {
        // One step before and weight / kNodeWeight after, so a value weighing 5 * kNodeWeight
        // costs 6 steps.
        step();
        Value v = evalNode(n);
        step(v.weight / Value::kNodeWeight);
        return v;
    }

    // The text form with the current delimiters, refused before it is made when it would be too
    // large (a long delimiter between many items).
    QString textOf(const Value& v) const {
        if (v.kind == Value::Kind::List) {
            // Items are taken as weight / kNodeWeight, and each adds 2 bytes per delimiter
            // character: 100 items with a 10-character delimiter add 2,000 bytes to the weight.
            const std::int64_t items = v.weight / Value::kNodeWeight;
            const std::int64_t estimate =
                v.weight + 2 * items * static_cast<std::int64_t>(delimiter().size());
            if (estimate > s.limits.maxValueBytes)
                tooLarge();
        }
        return toText(v, delimiter());
    }

    Value evalNode(const Node& n) {
        switch (n.kind) {
        case NodeKind::Literal:
            return n.value;
        case NodeKind::Variable: {
            // Lookup by lower-cased name, matching setVariable.
            const auto it = m_vars.constFind(n.name.toLower());
            if (it == m_vars.constEnd())
                throw notDefined(n.name);
            return *it;
        }
        case NodeKind::ResultVar:
            // `result` before any statement has made one reads as an undefined variable.
            if (m_result.kind == Value::Kind::Nothing)
                throw notDefined(QStringLiteral("result"));
            return m_result;
        case NodeKind::ListLiteral: {
            Value list = Value::fromList({});
            for (const auto& kid : n.kids) {
                Value item = requireValue(eval(*kid), *kid);
                // Each item is checked before it is added, so a list literal fails as soon as it
                // would pass a limit.
                checkSize(list.weight + item.weight, std::max(list.depth, item.depth + 1));
                list.append(std::move(item));
            }
            return list;
        }
        case NodeKind::AppSpec:
            return n.value;
        case NodeKind::AppIsRunning:
            // The stand-in runs (it is running this script), and the application that it talks
            // to is reached through the link; both count as running.
            return Value::fromBool(!n.flag);
        case NodeKind::Property:
            return property(n);
        case NodeKind::TextItemDelimiters:
            return m_delimiters;
        case NodeKind::TextItems:
            return textItems(textOf(requireValue(eval(*n.kids[0]), *n.kids[0])));
        case NodeKind::RecordField: {
            const Value record = requireValue(eval(*n.kids[0]), *n.kids[0]);
            // Fields are matched by exact name and the first match wins; a non-record or a missing
            // field fails with kCantGet.
            if (record.kind == Value::Kind::Record)
                for (std::size_t i = 0; i < record.keys.size(); ++i)
                    if (record.keys[i] == n.name)
                        return record.items[i];
            throw ScriptError(QStringLiteral("Can't get %1 of %2.").arg(n.name, describe(record)),
                              errnum::kCantGet);
        }
        case NodeKind::PosixPath: {
            const Value file = requireValue(eval(*n.kids[0]), *n.kids[0]);
            if (file.kind != Value::Kind::File)
                throw ScriptError(QStringLiteral("Can't get POSIX path of %1.").arg(describe(file)),
                                  errnum::kCantGet);
            return Value::fromText(file.text);
        }
        case NodeKind::Item:
            return item(n);
        case NodeKind::Count: {
            const Value v = requireValue(eval(*n.kids[0]), *n.kids[0]);
            // Lists and records count their items; texts count UTF-16 units as QString::size gives
            // them.
            if (v.kind == Value::Kind::List || v.kind == Value::Kind::Record)
                return Value::fromInt(static_cast<std::int64_t>(v.items.size()));
            if (v.kind == Value::Kind::Text)
                return Value::fromInt(v.text.size());
            throw ScriptError(QStringLiteral("Can't count %1.").arg(describe(v)), errnum::kGeneric);
        }
        case NodeKind::FirstCueWhose:
            return firstCueWhose(n);
        case NodeKind::Unary: {
            const Value v = requireValue(eval(*n.kids[0]), *n.kids[0]);
            if (n.op == Op::Not)
                return Value::fromBool(!toBoolean(v));
            const Value number = toNumber(v);
            // Negating the smallest int64 would overflow, so that value alone becomes a real.
            if (number.kind == Value::Kind::Integer &&
                number.integer != std::numeric_limits<std::int64_t>::min())
                return Value::fromInt(-number.integer);
            return Value::fromReal(-number.number());
        }
        case NodeKind::Binary:
            return binary(n);
        case NodeKind::As: {
            const Value v = requireValue(eval(*n.kids[0]), *n.kids[0]);
            // Text joins with the current delimiters; a class outside the three returns the value
            // unchanged.
            switch (n.asClass) {
            case AsClass::Text:
                return Value::fromText(textOf(v));
            case AsClass::List:
                return Value::fromList(toList(v));
            case AsClass::Number:
                return toNumber(v);
            }
            return v;
        }
        case NodeKind::DisplayDialog:
            return displayDialog(n);
        case NodeKind::DoShellScript:
            return doShellScript(textOf(requireValue(eval(*n.kids[0]), *n.kids[0])));
        case NodeKind::Delay: {
            const double seconds = toNumber(requireValue(eval(*n.kids[0]), *n.kids[0])).number();
            // Negative and non-finite delays sleep 0 seconds; sleep returning false means the wait
            // was cut short, which is a user cancel.
            if (!s.sleep(std::isfinite(seconds) ? std::max(0.0, seconds) : 0.0))
                throw ScriptError(QStringLiteral("The delay was cut short: QLab is quitting."),
                                  errnum::kUserCanceled);
            return Value::nothing();
        }
        case NodeKind::Load: {
            const auto cue = requireCue(n, 0, QStringLiteral("load"));
            // The load time is 0 when none is given.
            const double time =
                n.kids.size() > 1 ? toNumber(requireValue(eval(*n.kids[1]), *n.kids[1])).number() : 0.0;
            s.model.load(cue, time);
            return Value::nothing();
        }
        case NodeKind::Start:
            s.startCue(requireCue(n, 0, QStringLiteral("start")));
            return Value::nothing();
        case NodeKind::Panic:
            s.model.panic(requireCue(n, 0, QStringLiteral("panic")));
            return Value::nothing();
        case NodeKind::Delete:
            s.model.remove(requireCue(n, 0, QStringLiteral("delete")));
            return Value::nothing();
        case NodeKind::Make:
            return make(n);
        case NodeKind::TavroCommand:
            return tavroCommand(n);
        default:
            throw ScriptError(QStringLiteral("This cannot be evaluated."), errnum::kGeneric);
        }
    }

    std::shared_ptr<CueNode> requireCue(const Node& n, std::size_t kid, const QString& command) {
        const Value v = requireValue(eval(*n.kids[kid]), *n.kids[kid]);
        if (v.kind != Value::Kind::Cue)
            throw ScriptError(QStringLiteral("Can't %1 %2: it is not a cue.").arg(command, describe(v)),
                              errnum::kGeneric);
        return v.cue;
    }

    Value property(const Node& n) {
        // Without an explicit object the property is read from the innermost tell target.
        const Value object = n.kids.empty() ? innermostTarget() : requireValue(eval(*n.kids[0]), *n.kids[0]);
        const auto cantGet = [&] {
            return ScriptError(
                QStringLiteral("Can't get %1 of %2.").arg(cuePropertyText(n), describe(object)),
                errnum::kCantGet);
        };
        // Workspace terms come first: workspaces and front workspace need the QLab application,
        // while selected and active cues need a workspace.
        switch (n.workspaceTerm) {
        case WorkspaceTerm::Workspaces:
            if (object.kind != Value::Kind::App || object.app != Application::QLab)
                throw cantGet();
            {
                std::vector<Value> out;
                for (const auto& ws : s.model.workspaces())
                    out.push_back(Value::fromWorkspace(ws));
                return Value::fromList(std::move(out));
            }
        case WorkspaceTerm::FrontWorkspace:
            if (object.kind != Value::Kind::App || object.app != Application::QLab)
                throw cantGet();
            if (auto ws = s.model.frontWorkspace())
                return Value::fromWorkspace(ws);
            throw ScriptError(QStringLiteral("Can't get front workspace: no workspace is open."),
                              errnum::kCantGet);
        case WorkspaceTerm::Selected:
            if (object.kind != Value::Kind::Workspace)
                throw cantGet();
            return Value::fromList(cueValues(s.model.selected(*object.workspace)));
        case WorkspaceTerm::ActiveCues:
            if (object.kind != Value::Kind::Workspace)
                throw cantGet();
            return Value::fromList(cueValues(s.model.activeCues(*object.workspace)));
        case WorkspaceTerm::None:
            break;
        }
        // A workspace answers only `cues`; every other property needs a cue, and the model gives
        // the value or throws.
        if (object.kind == Value::Kind::Workspace && n.cueProperty == CueProperty::Cues)
            return Value::fromList(cueValues(s.model.cues(*object.workspace)));
        if (object.kind != Value::Kind::Cue)
            throw cantGet();
        return s.model.property(object.cue, *n.cueProperty);
    }

    Value textItems(const QString& text) const {
        // Empty delimiters are dropped; with none left the text splits into single characters.
        std::vector<QString> delimiters;
        if (m_delimiters.kind == Value::Kind::List) {
            for (const Value& d : m_delimiters.items)
                if (!d.text.isEmpty())
                    delimiters.push_back(d.text);
        } else if (!m_delimiters.text.isEmpty()) {
            delimiters.push_back(m_delimiters.text);
        }
        Value items = Value::fromList({});
        const auto add = [&](QString piece) {
            Value v = Value::fromText(std::move(piece));
            checkSize(items.weight + v.weight, 1);
            items.append(std::move(v));
        };
        // Empty text gives an empty list, not a list of one empty item.
        if (text.isEmpty())
            return items;
        if (delimiters.empty()) {
            // Checked once for the whole split before any item is made, at kNodeWeight plus 2
            // bytes per character.
            checkSize(items.weight + text.size() * (Value::kNodeWeight + 2), 1);
            for (QChar c : text)
                add(QString(c));
            return items;
        }
        // Split at every place where one of the delimiters begins, the earliest first (the longest
        // of those that begin there). Each delimiter's next place is kept until the split passes
        // it, so that the text is searched once for each delimiter, not once for each item.
        std::vector<qsizetype> next(delimiters.size(), -2); // -2: not searched yet, -1: no more
        // from is where the current item begins; it jumps past each delimiter found.
        qsizetype from = 0;
        while (true) {
            qsizetype best = -1;
            qsizetype bestLength = 0;
            for (std::size_t i = 0; i < delimiters.size(); ++i) {
                // A delimiter is searched again only when its known place lies behind from; a -1
                // stays -1, since later text cannot match either.
                if (next[i] == -2 || (next[i] >= 0 && next[i] < from))
                    next[i] = text.indexOf(delimiters[i], from, Qt::CaseInsensitive);
                const qsizetype at = next[i];
                const qsizetype length = delimiters[i].size();
                // Earliest place wins, the longest on a tie: with "-" and "--", "a--b" splits at 1
                // with length 2, giving "a" and "b".
                if (at >= 0 && (best < 0 || at < best || (at == best && length > bestLength))) {
                    best = at;
                    bestLength = length;
                }
            }
            // With no delimiter left the rest is the last item, empty when the text ends with a
            // delimiter: "a," with "," gives "a" and "".
            if (best < 0) {
                add(text.mid(from));
                break;
            }
            add(text.mid(from, best - from));
            from = best + bestLength;
        }
        return items;
    }

    Value item(const Node& n) {
        // The container is the last kid; kids[0] is the index only for a numbered item.
        const Node& containerNode = *n.kids.back();
        const Value container = requireValue(eval(containerNode), containerNode);
        std::int64_t index = 0;
        QString which;
        if (n.itemEnd == ItemEnd::First) {
            index = 1;
            which = QStringLiteral("first item");
        } else if (n.itemEnd == ItemEnd::Last) {
            index = -1;
            which = QStringLiteral("last item");
        } else {
            const Value number = toNumber(requireValue(eval(*n.kids[0]), *n.kids[0]));
            const auto whole = wholeNumber(number);
            if (!whole)
                throw ScriptError(
                    QStringLiteral("Can't get item %1 of %2.").arg(describe(number), describe(container)),
                    errnum::kCantGet);
            index = *whole;
            which = QStringLiteral("item ") + formatInteger(index);
        }
        std::int64_t size = 0;
        switch (container.kind) {
        case Value::Kind::List:
        case Value::Kind::Record:
            size = static_cast<std::int64_t>(container.items.size());
            break;
        case Value::Kind::Text:
            size = container.text.size();
            break;
        case Value::Kind::Cue:
        case Value::Kind::Workspace:
            // A single reference stands for the list of itself, so "first item of" a cue is that cue.
            size = 1;
            break;
        default:
            break;
        }
        // Negative indexes count from the end: with 3 items, -1 is position 2 and 2 is position 1,
        // while 0, 4 and -4 are out of range.
        const std::int64_t position = index < 0 ? size + index : index - 1;
        if (index == 0 || position < 0 || position >= size)
            throw ScriptError(QStringLiteral("Can't get %1 of %2.").arg(which, describe(container)),
                              errnum::kCantGet);
        if (container.kind == Value::Kind::Text)
            return Value::fromText(QString(container.text[static_cast<qsizetype>(position)]));
        if (container.kind == Value::Kind::Cue || container.kind == Value::Kind::Workspace)
            return container;
        return container.items[static_cast<std::size_t>(position)];
    }

    Value firstCueWhose(const Node& n) {
        const Value wanted = requireValue(eval(*n.kids[0]), *n.kids[0]);
        const Value target = innermostTarget();
        // Candidates come from the innermost tell target, either a workspace's cues or a cue's
        // child cues; any other target has none and ends in kCantGet.
        std::vector<std::shared_ptr<CueNode>> candidates;
        if (target.kind == Value::Kind::Workspace) {
            candidates = s.model.cues(*target.workspace);
        } else if (target.kind == Value::Kind::Cue) {
            for (const Value& child : s.model.property(target.cue, CueProperty::Cues).items)
                candidates.push_back(child.cue);
        }
        for (const auto& cue : candidates) {
            Value actual;
            try {
                actual = s.model.property(cue, *n.cueProperty);
            } catch (const ScriptError&) {
                continue; // a cue without that property is not the one asked for
            }
            // QLab compares the values itself: exactly, as a unique ID is matched.
            bool same =
                actual.kind == wanted.kind &&
                (actual.kind == Value::Kind::Text ? actual.text == wanted.text : valuesEqual(actual, wanted));
            // Above, kinds must match, so text "1" never equals number 1, and texts compare
            // case-sensitively; two numbers are compared by value whatever their kinds.
            if (actual.isNumber() && wanted.isNumber())
                same = valuesEqual(actual, wanted);
            // For Ne the first cue whose value differs is returned.
            if (same == (n.op == Op::Eq))
                return Value::fromCue(cue);
        }
        throw ScriptError(QStringLiteral("Can't get first cue whose %1 %2 %3.")
                              .arg(propertyName(*n.cueProperty), opText(n.op), describe(wanted)),
                          errnum::kCantGet);
    }

    static Value arithmetic(Op op, const Value& a, const Value& b) {
        const Value x = toNumber(a);
        const Value y = toNumber(b);
        // Division always gives a real, so 7 / 2 gives 3.5; a zero divisor, 0 or 0.0, fails with
        // -2701.
        if (op == Op::Div) {
            if (y.number() == 0.0)
                throw ScriptError(QStringLiteral("Can't divide %1 by zero.").arg(describe(x)), -2701);
            return Value::fromReal(x.number() / y.number());
        }
        // Add, Sub and Mul stay integers when both sides are integers and the result fits; an
        // overflow such as the largest int64 plus 1 falls back to doubles.
        if (x.kind == Value::Kind::Integer && y.kind == Value::Kind::Integer) {
            std::int64_t out = 0;
            const bool overflow = op == Op::Add   ? __builtin_add_overflow(x.integer, y.integer, &out)
                                  : op == Op::Sub ? __builtin_sub_overflow(x.integer, y.integer, &out)
                                                  : __builtin_mul_overflow(x.integer, y.integer, &out);
            if (!overflow)
                return Value::fromInt(out);
        }
        const double p = x.number(), q = y.number();
        return Value::fromReal(op == Op::Add ? p + q : op == Op::Sub ? p - q : p * q);
    }

    // Operators of one precedence come as one chain, worked from the left in a loop, so that
    // an expression of many thousand terms needs no deeper stack than one of two.
    Value binary(const Node& n) {
        const Node& first = *n.kids[0];
        Value acc = requireValue(eval(first), first);
        for (std::size_t i = 1; i < n.kids.size(); ++i) {
            const Op op = n.ops[i - 1];
            const Node& rn = *n.kids[i];
            if (op == Op::And || op == Op::Or) {
                // And and Or short-circuit: the right side is evaluated only when it decides the
                // answer, so `false and x` never evaluates x, and the result is always a boolean.
                const bool left = toBoolean(acc);
                if (op == Op::And ? !left : left) {
                    acc = Value::fromBool(left);
                    continue;
                }
                acc = Value::fromBool(toBoolean(requireValue(eval(rn), rn)));
                continue;
            }
            const Value b = requireValue(eval(rn), rn);
            // Each term folds into acc from the left: 1 - 2 - 3 is (1 - 2) - 3, which is -4.
            switch (op) {
            case Op::Eq:
                acc = Value::fromBool(valuesEqual(acc, b));
                break;
            case Op::Ne:
                acc = Value::fromBool(!valuesEqual(acc, b));
                break;
            case Op::Lt:
                acc = Value::fromBool(compareValues(acc, b) < 0);
                break;
            case Op::Gt:
                acc = Value::fromBool(compareValues(acc, b) > 0);
                break;
            case Op::Le:
                acc = Value::fromBool(compareValues(acc, b) <= 0);
                break;
            case Op::Ge:
                acc = Value::fromBool(compareValues(acc, b) >= 0);
                break;
            case Op::Concat:
                concatInto(acc, b);
                break;
            case Op::Add:
            case Op::Sub:
            case Op::Mul:
            case Op::Div:
                acc = arithmetic(op, acc, b);
                break;
            default:
                throw ScriptError(QStringLiteral("Unknown operator."), errnum::kGeneric);
            }
        }
        return acc;
    }

    // AppleScript's &: text on the left makes text; anything else makes a list. The left value
    // grows in place, so that a long chain of & takes time in proportion to its result.
    void concatInto(Value& acc, const Value& b) const {
        // Text on the left: the right side becomes text with the current delimiters, weighed at 2
        // bytes per character.
        if (acc.kind == Value::Kind::Text) {
            const QString more = textOf(b);
            const std::int64_t added = 2 * static_cast<std::int64_t>(more.size());
            checkSize(acc.weight + added, 0);
            acc.text.append(more);
            acc.weight += added;
            return;
        }
        if (acc.kind != Value::Kind::List)
            acc = Value::fromList(toList(acc));
        std::vector<Value> more = toList(b);
        std::int64_t weight = acc.weight;
        for (const Value& v : more)
            weight += v.weight;
        // The combined weight is checked once before any item moves in.
        checkSize(weight, acc.depth);
        for (Value& v : more)
            acc.append(std::move(v));
    }

    Value displayDialog(const Node& n) {
        // Optional parameters sit after the text at kids[1 + p]; an absent one is null.
        const auto param = [&](DialogParam p) -> const Node* { return n.kids[1 + p].get(); };
        const auto text = [&](const Node* node) { return textOf(requireValue(eval(*node), *node)); };
        const auto number = [&](const Node* node) {
            return toNumber(requireValue(eval(*node), *node)).number();
        };

        DialogRequest request;
        request.text = text(n.kids[0].get());
        if (param(kDefaultAnswer))
            request.defaultAnswer = text(param(kDefaultAnswer));
        if (param(kTitle))
            request.title = text(param(kTitle));
        if (param(kIcon))
            request.icon = static_cast<int>(smallWholeNumber(number(param(kIcon)), QStringLiteral("icon")));
        if (param(kButtons))
            for (const Value& b : toList(requireValue(eval(*param(kButtons)), *param(kButtons))))
                request.buttons << textOf(b);
        // A button given by its number is the button at that place.
        const auto button = [&](const Node* node) {
            const Value v = requireValue(eval(*node), *node);
            if (v.isNumber()) {
                // The same default pair as the dialog, so button 1 is Cancel and button 2 is OK
                // when no buttons are given.
                const QStringList& names = request.buttons.isEmpty()
                                               ? QStringList{QStringLiteral("Cancel"), QStringLiteral("OK")}
                                               : request.buttons;
                const auto index = smallWholeNumber(v.number(), QStringLiteral("button"));
                if (index < 1 || index > names.size())
                    throw ScriptError(QStringLiteral("There is no button %1.").arg(describe(v)), -50);
                return names[index - 1];
            }
            return textOf(v);
        };
        if (param(kDefaultButton))
            request.defaultButton = button(param(kDefaultButton));
        if (param(kCancelButton))
            request.cancelButton = button(param(kCancelButton));
        if (param(kGivingUpAfter))
            request.givingUpAfterSeconds = number(param(kGivingUpAfter));
        // The standard dialog has "Cancel" and "OK"; a button named "Cancel" cancels unless
        // another cancel button is given.
        if (request.buttons.isEmpty() && request.defaultButton.isEmpty())
            request.defaultButton = QStringLiteral("OK");
        // Cancel is the cancel button when none was given and there are no buttons or one of them
        // is named Cancel.
        if (request.cancelButton.isEmpty() &&
            (request.buttons.isEmpty() || request.buttons.contains(QStringLiteral("Cancel"))))
            request.cancelButton = QStringLiteral("Cancel");
        // Only the innermost with timeout applies.
        if (!m_timeouts.empty())
            request.timeoutSeconds = m_timeouts.back();

        // Blocks until the dialog is answered, times out or is cancelled.
        const DialogReply reply = s.dialogs.ask(request);
        std::vector<QString> keys;
        std::vector<Value> values;
        switch (reply.kind) {
        case DialogReply::Kind::Cancelled:
            throw ScriptError(QStringLiteral("User canceled."), errnum::kUserCanceled);
        case DialogReply::Kind::TimedOut:
            // A time-out counts as giving up unless the timeout is the earlier limit: giving up
            // after 5 within timeout 10 gives gave up true, while timeout 3 with giving up after 5
            // fails with the timed-out error.
            if (!request.givingUpAfterSeconds ||
                (request.timeoutSeconds && *request.timeoutSeconds < *request.givingUpAfterSeconds))
                throw ScriptError(QStringLiteral("AppleEvent timed out."), errnum::kTimedOut);
            keys = {QStringLiteral("button returned")};
            values = {Value::fromText(QString())};
            break;
        case DialogReply::Kind::Button:
            // Pressing the cancel button is a user cancel, even when it comes back as a Button
            // reply.
            if (!request.cancelButton.isEmpty() && reply.buttonReturned == request.cancelButton)
                throw ScriptError(QStringLiteral("User canceled."), errnum::kUserCanceled);
            keys = {QStringLiteral("button returned")};
            values = {Value::fromText(reply.buttonReturned)};
            break;
        }
        // text returned appears only when a field was asked for, and gave up only with giving up
        // after.
        if (request.defaultAnswer) {
            keys.push_back(QStringLiteral("text returned"));
            values.push_back(Value::fromText(reply.textReturned));
        }
        if (request.givingUpAfterSeconds) {
            keys.push_back(QStringLiteral("gave up"));
            values.push_back(Value::fromBool(reply.kind == DialogReply::Kind::TimedOut));
        }
        return checked(Value::fromRecord(std::move(keys), std::move(values)));
    }

    Value doShellScript(const QString& command) const {
        // The host's shell is used when given, otherwise runShellCommand with the value size limit
        // as its output cap.
        const QString out = s.shell ? s.shell(command) : runShellCommand(command, s.limits.maxValueBytes);
        return checked(Value::fromText(out));
    }

    Value make(const Node& n) {
        const Value type = requireValue(eval(*n.kids[0]), *n.kids[0]);
        const Value target = innermostTarget();
        // Cues are made only inside a tell to a workspace, and only of type Script, matched
        // without regard to case.
        if (target.kind != Value::Kind::Workspace)
            throw ScriptError(QStringLiteral("Can't make a cue in %1.").arg(describe(target)),
                              errnum::kGeneric);
        if (type.kind != Value::Kind::Text ||
            type.text.compare(QLatin1String("Script"), Qt::CaseInsensitive) != 0)
            throw ScriptError(
                QStringLiteral("Can't make a cue of type %1: the stand-in makes Script cues only.")
                    .arg(describe(type)),
                errnum::kGeneric);
        s.model.makeScriptCue(*target.workspace);
        return Value::nothing();
    }

    // The values as the application's scripting dictionary declares them: the cue ID as text,
    // the times as numbers. A value that does not coerce is sent as it is, so that the
    // application sees it as ill-typed; one that has no value for it is left out.
    static std::optional<QVariant> asText(const Value& v) {
        switch (v.kind) {
        case Value::Kind::Text:
        case Value::Kind::Integer:
        case Value::Kind::Real:
            return QVariant(toText(v, QString()));
        case Value::Kind::Boolean:
            return QVariant(v.boolean);
        default:
            return std::nullopt;
        }
    }
    // Text that reads as a number goes as that number; text that does not goes as the text itself.
    static std::optional<QVariant> asNumber(const Value& v) {
        switch (v.kind) {
        case Value::Kind::Integer:
        case Value::Kind::Real:
            return QVariant(v.number());
        case Value::Kind::Text:
            try {
                return QVariant(toNumber(v).number());
            } catch (const ScriptError&) {
                return QVariant(v.text);
            }
        case Value::Kind::Boolean:
            return QVariant(v.boolean);
        default:
            return std::nullopt;
        }
    }

    Value tavroCommand(const Node& n) {
        QVariantMap args;
        // An absent slot adds no key, and neither does a value that has no form for it.
        const auto put = [&](std::size_t slot, const char* key, bool number) {
            if (!n.kids[slot])
                return;
            const Value v = requireValue(eval(*n.kids[slot]), *n.kids[slot]);
            if (auto converted = number ? asNumber(v) : asText(v))
                args.insert(QLatin1String(key), *converted);
        };
        put(0, "cueId", false);
        put(1, "goTime", true);
        put(2, "elapsed", true);
        const ScriptOutcome outcome = s.tavro.send(n.name, args);
        // Any failed send becomes error -600 carrying the error text.
        if (outcome.status != ScriptOutcome::Status::Succeeded)
            throw ScriptError(QStringLiteral("Tavro got an error: %1").arg(outcome.errorText), -600);
        return checked(fromDescriptor(outcome.result));
    }

    ScriptServices& s;
    QHash<QString, Value> m_vars;
    Value m_delimiters;
    Value m_result;
    Value m_returnValue;
    std::vector<Value> m_targets;
    std::vector<double> m_timeouts;
    std::int64_t m_steps = 0;
    std::int64_t m_heldBytes = 0;
};

} // namespace

// Runs the command through /bin/sh -c with stdin closed, gathering stdout and stderr while it
// runs, and kills it once they pass maxOutputBytes together.
QString runShellCommand(const QString& command, std::int64_t maxOutputBytes) {
    QProcess process;
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    if (!process.waitForStarted(-1))
        throw ScriptError(QStringLiteral("sh: %1").arg(process.errorString()), errnum::kGeneric);
    // Closing stdin lets a command that reads input see end of file instead of waiting for it.
    process.closeWriteChannel();
    // The output is kept until the command ends: a command that writes without end is stopped.
    QByteArray outBytes;
    QByteArray errBytes;
    while (true) {
        // Reading every 100 ms keeps the pipes drained and checks the cap while the command runs;
        // NotRunning covers a process that had already ended.
        const bool finished = process.waitForFinished(100) || process.state() == QProcess::NotRunning;
        outBytes += process.readAllStandardOutput();
        errBytes += process.readAllStandardError();
        // Both streams count together: 6 MB of output and 5 MB of errors pass a 10 MB cap.
        if (outBytes.size() + errBytes.size() > maxOutputBytes) {
            process.kill();
            process.waitForFinished(-1);
            throw ScriptError(
                QStringLiteral("The command wrote more than %1 bytes.").arg(formatInteger(maxOutputBytes)),
                errnum::kGeneric);
        }
        if (finished)
            break;
    }
    const QString out = QString::fromUtf8(outBytes);
    const QString err = QString::fromUtf8(errBytes);
    if (process.exitStatus() != QProcess::NormalExit)
        throw ScriptError(QStringLiteral("The command was ended by a signal."), errnum::kGeneric);
    // On a non-zero exit, stderr without trailing newlines is the message and the exit code is the
    // error number.
    if (process.exitCode() != 0) {
        QString message = err;
        while (message.endsWith(u'\n'))
            message.chop(1);
        throw ScriptError(message.isEmpty() ? QStringLiteral("The command exited with a non-zero status.")
                                            : message,
                          process.exitCode());
    }
    // As AppleScript gives it: without the last line end, and with returns between lines.
    QString text = out;
    // "a\nb\n" becomes "a\rb"; CRLF pairs turn into one \r first, so they do not become two.
    if (text.endsWith(u'\n'))
        text.chop(1);
    text.replace(QLatin1String("\r\n"), QLatin1String("\r"));
    text.replace(u'\n', u'\r');
    return text;
}

ScriptOutcome runScript(const QString& source, ScriptServices& services) {
    // Text that is not valid Unicode cannot become a script at all.
    if (!source.isValidUtf16())
        return ScriptOutcome::cannotCompile(QStringLiteral("The script source is not valid text."));
    // Compiling is the first step of the run, as with `executeAndReturnError:`: a compile error
    // is a failed run whose error text is the compiler's message.
    auto parsed = parseScript(source);
    if (auto* error = std::get_if<CompileError>(&parsed))
        return ScriptOutcome::runFailed(error->text());
    // Each run gets a fresh Interpreter, so variables, delimiters and step counts never carry over
    // between scripts.
    Interpreter interpreter(services);
    return interpreter.run(*std::get<NodePtr>(parsed));
}

} // namespace tavro::standin
