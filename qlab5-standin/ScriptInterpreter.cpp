#include "qlab5-standin/ScriptInterpreter.h"

#include "engine/TextFormat.h"
#include "qlab5-standin/ScriptSyntax.h"

#include <QHash>
#include <QProcess>
#include <QVariantList>

#include <cmath>
#include <limits>

namespace tavro::standin {

namespace {

enum class Flow { Normal, Return, Exit };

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
    constexpr double kLimit = 9.0e15;
    if (!std::isfinite(number.real) || std::floor(number.real) != number.real ||
        std::fabs(number.real) > kLimit)
        return std::nullopt;
    return static_cast<std::int64_t>(number.real);
}

// Icons and button numbers are small whole numbers.
std::int64_t smallWholeNumber(double value, const QString& what) {
    if (!std::isfinite(value) || std::floor(value) != value || std::fabs(value) > 1.0e6)
        throw ScriptError(QStringLiteral("There is no %1 %2.").arg(what, formatDouble(value)), -50);
    return static_cast<std::int64_t>(value);
}

class Interpreter {
public:
    explicit Interpreter(ScriptServices& services) : s(services) {
        m_delimiters = Value::fromList({Value::fromText(QString())});
    }

    ScriptOutcome run(const Node& script) {
        try {
            const Flow flow = exec(script);
            const Value& answer = flow == Flow::Return ? m_returnValue : m_result;
            return ScriptOutcome::succeeded(toDescriptor(answer));
        } catch (const ScriptError& e) {
            return ScriptOutcome::runFailed(e.message);
        } catch (const std::exception& e) {
            return ScriptOutcome::runFailed(QString::fromLocal8Bit(e.what()));
        }
    }

private:
    // ---- statements ----

    Flow exec(const Node& n) {
        switch (n.kind) {
        case NodeKind::Block:
            for (const auto& statement : n.kids) {
                const Flow flow = exec(*statement);
                if (flow != Flow::Normal)
                    return flow;
            }
            return Flow::Normal;
        case NodeKind::ExprStatement:
            m_result = eval(*n.kids[0]);
            return Flow::Normal;
        case NodeKind::Set:
            assign(*n.kids[0], requireValue(eval(*n.kids[1]), *n.kids[1]));
            return Flow::Normal;
        case NodeKind::Tell: {
            Value target = eval(*n.kids[0]);
            PushGuard<Value> guard(m_targets, std::move(target));
            return exec(*n.kids[1]);
        }
        case NodeKind::If: {
            const std::size_t pairs = (n.kids.size() - (n.flag ? 1 : 0)) / 2;
            for (std::size_t i = 0; i < pairs; ++i)
                if (toBoolean(requireValue(eval(*n.kids[2 * i]), *n.kids[2 * i])))
                    return exec(*n.kids[2 * i + 1]);
            if (n.flag)
                return exec(*n.kids.back());
            return Flow::Normal;
        }
        case NodeKind::RepeatWithIn: {
            const std::vector<Value> items = toList(requireValue(eval(*n.kids[0]), *n.kids[0]));
            for (const Value& item : items) {
                m_vars.insert(n.name.toLower(), item);
                const Flow flow = exec(*n.kids[1]);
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
            m_returnValue = n.kids.empty() ? Value::nothing() : eval(*n.kids[0]);
            return Flow::Return;
        case NodeKind::Try: {
            std::optional<ScriptError> caught;
            try {
                return exec(*n.kids[0]);
            } catch (const ScriptError& e) {
                caught = e;
            }
            if (!n.name.isEmpty())
                m_vars.insert(n.name.toLower(), Value::fromText(caught->message));
            if (!n.name2.isEmpty())
                m_vars.insert(n.name2.toLower(), Value::fromInt(caught->number));
            return n.kids.size() > 1 ? exec(*n.kids[1]) : Flow::Normal;
        }
        case NodeKind::WithTimeout: {
            const double seconds = toNumber(requireValue(eval(*n.kids[0]), *n.kids[0])).number();
            PushGuard<double> guard(m_timeouts, seconds);
            return exec(*n.kids[1]);
        }
        default:
            m_result = eval(n);
            return Flow::Normal;
        }
    }

    void assign(const Node& target, const Value& v) {
        m_result = v;
        switch (target.kind) {
        case NodeKind::Variable:
            m_vars.insert(target.name.toLower(), v);
            return;
        case NodeKind::TextItemDelimiters: {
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
            const QString key = target.kids[0]->name.toLower();
            auto it = m_vars.find(key);
            if (it == m_vars.end())
                throw notDefined(target.kids[0]->name);
            if (it->kind != Value::Kind::List)
                throw ScriptError(
                    QStringLiteral("Can't set end of %1 to %2.").arg(describe(*it), describe(v)),
                    errnum::kCantSet);
            it->items.push_back(v);
            return;
        }
        case NodeKind::Property: {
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

    QString delimiter() const {
        if (m_delimiters.kind == Value::Kind::List)
            return m_delimiters.items.empty() ? QString() : m_delimiters.items.front().text;
        return m_delimiters.text;
    }

    Value eval(const Node& n) {
        switch (n.kind) {
        case NodeKind::Literal:
            return n.value;
        case NodeKind::Variable: {
            const auto it = m_vars.constFind(n.name.toLower());
            if (it == m_vars.constEnd())
                throw notDefined(n.name);
            return *it;
        }
        case NodeKind::ResultVar:
            if (m_result.kind == Value::Kind::Nothing)
                throw notDefined(QStringLiteral("result"));
            return m_result;
        case NodeKind::ListLiteral: {
            std::vector<Value> items;
            for (const auto& kid : n.kids)
                items.push_back(requireValue(eval(*kid), *kid));
            return Value::fromList(std::move(items));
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
            return textItems(toText(requireValue(eval(*n.kids[0]), *n.kids[0]), delimiter()));
        case NodeKind::RecordField: {
            const Value record = requireValue(eval(*n.kids[0]), *n.kids[0]);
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
            if (number.kind == Value::Kind::Integer &&
                number.integer != std::numeric_limits<std::int64_t>::min())
                return Value::fromInt(-number.integer);
            return Value::fromReal(-number.number());
        }
        case NodeKind::Binary:
            return binary(n);
        case NodeKind::As: {
            const Value v = requireValue(eval(*n.kids[0]), *n.kids[0]);
            switch (n.asClass) {
            case AsClass::Text:
                return Value::fromText(toText(v, delimiter()));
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
            return doShellScript(toText(requireValue(eval(*n.kids[0]), *n.kids[0]), delimiter()));
        case NodeKind::Delay: {
            const double seconds = toNumber(requireValue(eval(*n.kids[0]), *n.kids[0])).number();
            if (!s.sleep(std::isfinite(seconds) ? std::max(0.0, seconds) : 0.0))
                throw ScriptError(QStringLiteral("The delay was cut short: QLab is quitting."),
                                  errnum::kUserCanceled);
            return Value::nothing();
        }
        case NodeKind::Load: {
            const auto cue = requireCue(n, 0, QStringLiteral("load"));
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
        const Value object = n.kids.empty() ? innermostTarget() : requireValue(eval(*n.kids[0]), *n.kids[0]);
        const auto cantGet = [&] {
            return ScriptError(
                QStringLiteral("Can't get %1 of %2.").arg(cuePropertyText(n), describe(object)),
                errnum::kCantGet);
        };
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
        if (object.kind == Value::Kind::Workspace && n.cueProperty == CueProperty::Cues)
            return Value::fromList(cueValues(s.model.cues(*object.workspace)));
        if (object.kind != Value::Kind::Cue)
            throw cantGet();
        return s.model.property(object.cue, *n.cueProperty);
    }

    Value textItems(const QString& text) const {
        std::vector<QString> delimiters;
        if (m_delimiters.kind == Value::Kind::List) {
            for (const Value& d : m_delimiters.items)
                if (!d.text.isEmpty())
                    delimiters.push_back(d.text);
        } else if (!m_delimiters.text.isEmpty()) {
            delimiters.push_back(m_delimiters.text);
        }
        std::vector<Value> items;
        if (text.isEmpty())
            return Value::fromList({});
        if (delimiters.empty()) {
            for (QChar c : text)
                items.push_back(Value::fromText(QString(c)));
            return Value::fromList(std::move(items));
        }
        // Split at every place where one of the delimiters begins, the earliest first.
        qsizetype from = 0;
        while (true) {
            qsizetype best = -1;
            qsizetype bestLength = 0;
            for (const QString& d : delimiters) {
                const qsizetype at = text.indexOf(d, from, Qt::CaseInsensitive);
                if (at >= 0 && (best < 0 || at < best || (at == best && d.size() > bestLength))) {
                    best = at;
                    bestLength = d.size();
                }
            }
            if (best < 0) {
                items.push_back(Value::fromText(text.mid(from)));
                break;
            }
            items.push_back(Value::fromText(text.mid(from, best - from)));
            from = best + bestLength;
        }
        return Value::fromList(std::move(items));
    }

    Value item(const Node& n) {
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
        std::vector<Value> items;
        switch (container.kind) {
        case Value::Kind::List:
        case Value::Kind::Record:
            items = container.items;
            break;
        case Value::Kind::Text:
            for (QChar c : container.text)
                items.push_back(Value::fromText(QString(c)));
            break;
        case Value::Kind::Cue:
        case Value::Kind::Workspace:
            // A single reference stands for the list of itself, so "first item of" a cue is that cue.
            items = {container};
            break;
        default:
            break;
        }
        const auto size = static_cast<std::int64_t>(items.size());
        const std::int64_t position = index < 0 ? size + index : index - 1;
        if (index == 0 || position < 0 || position >= size)
            throw ScriptError(QStringLiteral("Can't get %1 of %2.").arg(which, describe(container)),
                              errnum::kCantGet);
        return items[static_cast<std::size_t>(position)];
    }

    Value firstCueWhose(const Node& n) {
        const Value wanted = requireValue(eval(*n.kids[0]), *n.kids[0]);
        const Value target = innermostTarget();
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
            if (actual.isNumber() && wanted.isNumber())
                same = valuesEqual(actual, wanted);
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
        if (op == Op::Div) {
            if (y.number() == 0.0)
                throw ScriptError(QStringLiteral("Can't divide %1 by zero.").arg(describe(x)), -2701);
            return Value::fromReal(x.number() / y.number());
        }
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

    Value binary(const Node& n) {
        const Node& ln = *n.kids[0];
        const Node& rn = *n.kids[1];
        if (n.op == Op::And || n.op == Op::Or) {
            const bool left = toBoolean(requireValue(eval(ln), ln));
            if (n.op == Op::And ? !left : left)
                return Value::fromBool(left);
            return Value::fromBool(toBoolean(requireValue(eval(rn), rn)));
        }
        const Value a = requireValue(eval(ln), ln);
        const Value b = requireValue(eval(rn), rn);
        switch (n.op) {
        case Op::Eq:
            return Value::fromBool(valuesEqual(a, b));
        case Op::Ne:
            return Value::fromBool(!valuesEqual(a, b));
        case Op::Lt:
            return Value::fromBool(compareValues(a, b) < 0);
        case Op::Gt:
            return Value::fromBool(compareValues(a, b) > 0);
        case Op::Le:
            return Value::fromBool(compareValues(a, b) <= 0);
        case Op::Ge:
            return Value::fromBool(compareValues(a, b) >= 0);
        case Op::Concat:
            return concat(a, b);
        case Op::Add:
        case Op::Sub:
        case Op::Mul:
        case Op::Div:
            return arithmetic(n.op, a, b);
        default:
            throw ScriptError(QStringLiteral("Unknown operator."), errnum::kGeneric);
        }
    }

    // AppleScript's &: text on the left makes text; anything else makes a list.
    Value concat(const Value& a, const Value& b) const {
        if (a.kind == Value::Kind::Text)
            return Value::fromText(a.text + toText(b, delimiter()));
        std::vector<Value> items = toList(a);
        for (Value& v : toList(b))
            items.push_back(std::move(v));
        return Value::fromList(std::move(items));
    }

    Value displayDialog(const Node& n) {
        const auto param = [&](DialogParam p) -> const Node* { return n.kids[1 + p].get(); };
        const auto text = [&](const Node* node) {
            return toText(requireValue(eval(*node), *node), delimiter());
        };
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
                request.buttons << toText(b, delimiter());
        // A button given by its number is the button at that place.
        const auto button = [&](const Node* node) {
            const Value v = requireValue(eval(*node), *node);
            if (v.isNumber()) {
                const QStringList& names = request.buttons.isEmpty()
                                               ? QStringList{QStringLiteral("Cancel"), QStringLiteral("OK")}
                                               : request.buttons;
                const auto index = smallWholeNumber(v.number(), QStringLiteral("button"));
                if (index < 1 || index > names.size())
                    throw ScriptError(QStringLiteral("There is no button %1.").arg(describe(v)), -50);
                return names[index - 1];
            }
            return toText(v, delimiter());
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
        if (request.cancelButton.isEmpty() &&
            (request.buttons.isEmpty() || request.buttons.contains(QStringLiteral("Cancel"))))
            request.cancelButton = QStringLiteral("Cancel");
        if (!m_timeouts.empty())
            request.timeoutSeconds = m_timeouts.back();

        const DialogReply reply = s.dialogs.ask(request);
        std::vector<QString> keys;
        std::vector<Value> values;
        switch (reply.kind) {
        case DialogReply::Kind::Cancelled:
            throw ScriptError(QStringLiteral("User canceled."), errnum::kUserCanceled);
        case DialogReply::Kind::TimedOut:
            if (!request.givingUpAfterSeconds ||
                (request.timeoutSeconds && *request.timeoutSeconds < *request.givingUpAfterSeconds))
                throw ScriptError(QStringLiteral("AppleEvent timed out."), errnum::kTimedOut);
            keys = {QStringLiteral("button returned")};
            values = {Value::fromText(QString())};
            break;
        case DialogReply::Kind::Button:
            if (!request.cancelButton.isEmpty() && reply.buttonReturned == request.cancelButton)
                throw ScriptError(QStringLiteral("User canceled."), errnum::kUserCanceled);
            keys = {QStringLiteral("button returned")};
            values = {Value::fromText(reply.buttonReturned)};
            break;
        }
        if (request.defaultAnswer) {
            keys.push_back(QStringLiteral("text returned"));
            values.push_back(Value::fromText(reply.textReturned));
        }
        if (request.givingUpAfterSeconds) {
            keys.push_back(QStringLiteral("gave up"));
            values.push_back(Value::fromBool(reply.kind == DialogReply::Kind::TimedOut));
        }
        return Value::fromRecord(std::move(keys), std::move(values));
    }

    static Value doShellScript(const QString& command) {
        QProcess process;
        process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
        if (!process.waitForStarted(-1))
            throw ScriptError(QStringLiteral("sh: %1").arg(process.errorString()), errnum::kGeneric);
        process.closeWriteChannel();
        process.waitForFinished(-1);
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        const QString err = QString::fromUtf8(process.readAllStandardError());
        if (process.exitStatus() != QProcess::NormalExit)
            throw ScriptError(QStringLiteral("The command was ended by a signal."), errnum::kGeneric);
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
        if (text.endsWith(u'\n'))
            text.chop(1);
        text.replace(QLatin1String("\r\n"), QLatin1String("\r"));
        text.replace(u'\n', u'\r');
        return Value::fromText(text);
    }

    Value make(const Node& n) {
        const Value type = requireValue(eval(*n.kids[0]), *n.kids[0]);
        const Value target = innermostTarget();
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
        if (outcome.status != ScriptOutcome::Status::Succeeded)
            throw ScriptError(QStringLiteral("Tavro got an error: %1").arg(outcome.errorText), -600);
        return fromDescriptor(outcome.result);
    }

    ScriptServices& s;
    QHash<QString, Value> m_vars;
    Value m_delimiters;
    Value m_result;
    Value m_returnValue;
    std::vector<Value> m_targets;
    std::vector<double> m_timeouts;
};

} // namespace

ScriptOutcome runScript(const QString& source, ScriptServices& services) {
    // Text that is not valid Unicode cannot become a script at all.
    if (!source.isValidUtf16())
        return ScriptOutcome::cannotCompile(QStringLiteral("The script source is not valid text."));
    // Compiling is the first step of the run, as with `executeAndReturnError:`: a compile error
    // is a failed run whose error text is the compiler's message.
    auto parsed = parseScript(source);
    if (auto* error = std::get_if<CompileError>(&parsed))
        return ScriptOutcome::runFailed(error->text());
    Interpreter interpreter(services);
    return interpreter.run(*std::get<NodePtr>(parsed));
}

} // namespace tavro::standin
