#include "qlab5-standin/ScriptValue.h"

#include "base/TextFormat.h"
#include "qlab5-standin/WorkspaceModel.h"

#include <algorithm>
#include <cmath>

namespace tavro::standin {

Value Value::missing() {
    Value v;
    v.kind = Kind::Missing;
    return v;
}

Value Value::fromBool(bool b) {
    Value v;
    v.kind = Kind::Boolean;
    v.boolean = b;
    return v;
}

Value Value::fromInt(std::int64_t i) {
    Value v;
    v.kind = Kind::Integer;
    v.integer = i;
    return v;
}

Value Value::fromReal(double r) {
    Value v;
    v.kind = Kind::Real;
    v.real = r;
    return v;
}

namespace {
// Two bytes per character, so fromText("abc") weighs 128 + 6 = 134.
std::int64_t textWeight(const QString& text) {
    return 2 * static_cast<std::int64_t>(text.size());
}
} // namespace

Value Value::fromText(QString t) {
    Value v;
    v.kind = Kind::Text;
    v.text = std::move(t);
    v.weight += textWeight(v.text);
    return v;
}

// Depth starts at 1 even for an empty list, and each item lifts it to one more than its own depth,
// so {{1}} has depth 2. The list's weight is its own 128 plus the weight of every item: two texts
// of 134 give 396.
Value Value::fromList(std::vector<Value> items) {
    Value v;
    v.kind = Kind::List;
    v.depth = 1;
    for (const Value& item : items) {
        v.depth = std::max(v.depth, item.depth + 1);
        v.weight += item.weight;
    }
    v.items = std::move(items);
    return v;
}

// A record is built as a list of its values, and then its labels add their text weight. describe
// and toDescriptor read keys[i] for each value, so the caller passes one label per value, in the
// same order.
Value Value::fromRecord(std::vector<QString> keys, std::vector<Value> values) {
    Value v = fromList(std::move(values));
    v.kind = Kind::Record;
    for (const QString& key : keys)
        v.weight += textWeight(key);
    v.keys = std::move(keys);
    return v;
}

// Keeps depth and weight as fromList would, so a list built item by item measures the same as one
// built at once.
void Value::append(Value item) {
    depth = std::max(depth, item.depth + 1);
    weight += item.weight;
    items.push_back(std::move(item));
}

Value Value::fromCue(std::shared_ptr<CueNode> cue) {
    Value v;
    v.kind = Kind::Cue;
    v.cue = std::move(cue);
    return v;
}

Value Value::fromWorkspace(std::shared_ptr<WorkspaceNode> ws) {
    Value v;
    v.kind = Kind::Workspace;
    v.workspace = std::move(ws);
    return v;
}

Value Value::fromApp(Application app) {
    Value v;
    v.kind = Kind::App;
    v.app = app;
    return v;
}

Value Value::fromFile(QString posixPath) {
    Value v;
    v.kind = Kind::File;
    v.text = std::move(posixPath);
    v.weight += textWeight(v.text);
    return v;
}

Value Value::appleScript() {
    Value v;
    v.kind = Kind::AppleScript;
    return v;
}

ScriptError::ScriptError(QString message_, int number_)
    : std::runtime_error(message_.toStdString()), message(std::move(message_)), number(number_) {}

namespace {

QString quoted(const QString& text) {
    return QLatin1Char('"') + escapeAppleScriptString(text) + QLatin1Char('"');
}

// Never returns. For example, toNumber({1, 2}) throws "Can't make {1, 2} into type number." with
// error number -1700.
[[noreturn]] void cantMake(const Value& v, const char* type) {
    throw ScriptError(QStringLiteral("Can't make %1 into type %2.").arg(describe(v), QLatin1String(type)),
                      errnum::kCantMakeType);
}

// AppleScript reads a number from text with blanks around it, but no other characters than
// those of a decimal number (no "inf", no "nan", no hexadecimal).
std::optional<Value> numberFromText(const QString& text) {
    // The character check below rejects any letter other than e or E before parsing. Text that
    // parseWholeNumber accepts stays an Integer. Otherwise only a finite floating-point result
    // becomes a Real, and anything else gives no number.
    const QString trimmed = trimBlanksAndLineEnds(text);
    if (trimmed.isEmpty())
        return std::nullopt;
    for (QChar c : trimmed) {
        const bool ok =
            (c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u'+' || c == u'e' || c == u'E';
        if (!ok)
            return std::nullopt;
    }
    if (const auto whole = parseWholeNumber(trimmed))
        return Value::fromInt(*whole);
    if (const auto real = parseFloatingPoint(trimmed); real && std::isfinite(*real))
        return Value::fromReal(*real);
    return std::nullopt;
}

} // namespace

// Nested lists and records are described recursively, and a record is written as label:value
// pairs. A Cue or Workspace value must hold its node, because the node is dereferenced here.
QString describe(const Value& v) {
    switch (v.kind) {
    case Value::Kind::Nothing:
        return QStringLiteral("nothing");
    case Value::Kind::Missing:
        return QStringLiteral("missing value");
    case Value::Kind::Boolean:
        return v.boolean ? QStringLiteral("true") : QStringLiteral("false");
    case Value::Kind::Integer:
        return formatInteger(v.integer);
    case Value::Kind::Real:
        return formatDouble(v.real);
    case Value::Kind::Text:
        return quoted(v.text);
    case Value::Kind::List: {
        QStringList parts;
        for (const Value& item : v.items)
            parts << describe(item);
        return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    case Value::Kind::Record: {
        QStringList parts;
        for (std::size_t i = 0; i < v.items.size(); ++i)
            parts << v.keys[i] + QLatin1Char(':') + describe(v.items[i]);
        return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    case Value::Kind::Cue:
        return (v.cue->isCueList() ? QStringLiteral("cue list id ") : QStringLiteral("cue id ")) +
               quoted(v.cue->uniqueID);
    case Value::Kind::Workspace:
        return QStringLiteral("workspace ") + quoted(v.workspace->name);
    case Value::Kind::App:
        return v.app == Application::QLab ? QStringLiteral("application \"QLab\"")
                                          : QStringLiteral("application \"Tavro\"");
    case Value::Kind::File:
        return QStringLiteral("file ") + quoted(v.text);
    case Value::Kind::AppleScript:
        return QStringLiteral("AppleScript");
    }
    return {};
}

// The delimiter joins items at every level of nesting, so {1, {2, 3}} with "-" gives "1-2-3".
// Records, cues, workspaces, applications, Nothing and AppleScript all throw.
QString toText(const Value& v, const QString& delimiter) {
    switch (v.kind) {
    case Value::Kind::Text:
    case Value::Kind::File:
        return v.text;
    case Value::Kind::Integer:
        return formatInteger(v.integer);
    case Value::Kind::Real:
        return formatDouble(v.real);
    case Value::Kind::Boolean:
        return v.boolean ? QStringLiteral("true") : QStringLiteral("false");
    case Value::Kind::Missing:
        return QStringLiteral("missing value");
    case Value::Kind::List: {
        QStringList parts;
        for (const Value& item : v.items)
            parts << toText(item, delimiter);
        return parts.join(delimiter);
    }
    default:
        cantMake(v, "text");
    }
}

// A boolean becomes the Integer 0 or 1. A one-item list is unwrapped recursively, so {{"7"}} gives
// whatever numberFromText reads from "7". Empty text, non-numeric text and lists of any other
// length throw.
Value toNumber(const Value& v) {
    switch (v.kind) {
    case Value::Kind::Integer:
    case Value::Kind::Real:
        return v;
    case Value::Kind::Boolean:
        return Value::fromInt(v.boolean ? 1 : 0);
    case Value::Kind::Text:
        if (auto n = numberFromText(v.text))
            return *n;
        break;
    case Value::Kind::List:
        if (v.items.size() == 1)
            return toNumber(v.items.front());
        break;
    default:
        break;
    }
    cantMake(v, "number");
}

// Record labels are dropped here, and only the values are returned. Every other value except
// Nothing becomes a one-item list.
std::vector<Value> toList(const Value& v) {
    switch (v.kind) {
    case Value::Kind::List:
    case Value::Kind::Record:
        return v.items;
    case Value::Kind::Nothing:
        // cantMake never returns, so control does not fall through into default.
        cantMake(v, "list");
    default:
        return {v};
    }
}

// Only the integers 0 and 1 coerce, so 2 throws. Text must be "true" or "false" in any case. A
// one-item list is unwrapped.
bool toBoolean(const Value& v) {
    switch (v.kind) {
    case Value::Kind::Boolean:
        return v.boolean;
    case Value::Kind::Integer:
        if (v.integer == 0 || v.integer == 1)
            return v.integer == 1;
        break;
    case Value::Kind::Text:
        if (v.text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (v.text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
        break;
    case Value::Kind::List:
        if (v.items.size() == 1)
            return toBoolean(v.items.front());
        break;
    default:
        break;
    }
    cantMake(v, "boolean");
}

// Integer and Real compare across kinds, so 1 = 1.0 is true. Two Integers are compared exactly
// rather than through double, which keeps values above 2^53 distinct. File paths compare with
// case, text without. Records need the same labels in the same order. Cues and workspaces are
// equal only when they are the same node.
bool valuesEqual(const Value& a, const Value& b) {
    if (a.isNumber() && b.isNumber()) {
        if (a.kind == Value::Kind::Integer && b.kind == Value::Kind::Integer)
            return a.integer == b.integer;
        return a.number() == b.number();
    }
    if (a.kind != b.kind)
        return false;
    switch (a.kind) {
    case Value::Kind::Nothing:
    case Value::Kind::Missing:
    case Value::Kind::AppleScript:
        return true;
    case Value::Kind::Boolean:
        return a.boolean == b.boolean;
    case Value::Kind::Text:
        return a.text.compare(b.text, Qt::CaseInsensitive) == 0;
    case Value::Kind::File:
        return a.text == b.text;
    case Value::Kind::Record:
        if (a.keys != b.keys)
            return false;
        [[fallthrough]];
    case Value::Kind::List:
        if (a.items.size() != b.items.size())
            return false;
        for (std::size_t i = 0; i < a.items.size(); ++i)
            if (!valuesEqual(a.items[i], b.items[i]))
                return false;
        return true;
    case Value::Kind::Cue:
        return a.cue == b.cue;
    case Value::Kind::Workspace:
        return a.workspace == b.workspace;
    case Value::Kind::App:
        return a.app == b.app;
    case Value::Kind::Integer:
    case Value::Kind::Real:
        break;
    }
    return false;
}

// The left operand's kind decides the comparison. 10 < "9" turns "9" into 9 and gives 1. "10" < 9
// turns 9 into "9", compares the texts character by character and gives -1. A left operand of any
// other kind throws kGeneric, and a right operand that does not coerce throws kCantMakeType.
int compareValues(const Value& a, const Value& b) {
    if (a.isNumber()) {
        const Value right = toNumber(b);
        if (a.kind == Value::Kind::Integer && right.kind == Value::Kind::Integer)
            return a.integer < right.integer ? -1 : (a.integer > right.integer ? 1 : 0);
        const double x = a.number();
        const double y = right.number();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (a.kind == Value::Kind::Text) {
        // An empty delimiter joins a list on the right with nothing between the items, so {"a",
        // "b"} compares as "ab".
        const int c = a.text.compare(toText(b, QString()), Qt::CaseInsensitive);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    throw ScriptError(QStringLiteral("Can't compare %1 with %2.").arg(describe(a), describe(b)),
                      errnum::kGeneric);
}

// Nothing, Missing and AppleScript fall out of the switch and give a default-constructed
// descriptor.
ScriptDescriptor toDescriptor(const Value& v) {
    switch (v.kind) {
    case Value::Kind::Boolean:
        return ScriptDescriptor::boolean(v.boolean);
    case Value::Kind::Integer:
        return ScriptDescriptor::integer(v.integer);
    case Value::Kind::Real:
        return ScriptDescriptor::real(v.real);
    case Value::Kind::Text:
        return ScriptDescriptor::text(v.text);
    case Value::Kind::List: {
        QList<ScriptDescriptor> items;
        for (const Value& item : v.items)
            items.append(toDescriptor(item));
        return ScriptDescriptor::list(items);
    }
    case Value::Kind::Record: {
        QList<QPair<QString, ScriptDescriptor>> fields;
        for (std::size_t i = 0; i < v.items.size(); ++i)
            fields.append({v.keys[i], toDescriptor(v.items[i])});
        return ScriptDescriptor::record(fields);
    }
    // References have no value of their own for the caller: give it the text that names them.
    case Value::Kind::Cue:
    case Value::Kind::Workspace:
    case Value::Kind::App:
    case Value::Kind::File:
        return ScriptDescriptor::text(describe(v));
    case Value::Kind::Nothing:
    case Value::Kind::Missing:
    case Value::Kind::AppleScript:
        break;
    }
    return {};
}

// An Integer is read from its string value with toLongLong, which yields 0 on text that does not
// parse. A Boolean is true only when its string is exactly "true". List and record items are
// indexed from 1, and record labels are paired with the values by position.
Value fromDescriptor(const ScriptDescriptor& d) {
    switch (d.kind()) {
    case ScriptDescriptor::Kind::None:
        return Value::nothing();
    case ScriptDescriptor::Kind::Text:
        return Value::fromText(d.stringValue().value_or(QString()));
    case ScriptDescriptor::Kind::Integer:
        return Value::fromInt(d.stringValue().value_or(QString()).toLongLong());
    case ScriptDescriptor::Kind::Real:
        return Value::fromReal(d.doubleValue());
    case ScriptDescriptor::Kind::Boolean:
        return Value::fromBool(d.stringValue() == QStringLiteral("true"));
    case ScriptDescriptor::Kind::List:
    case ScriptDescriptor::Kind::Record: {
        std::vector<Value> items;
        for (std::int64_t i = 1; i <= d.numberOfItems(); ++i)
            items.push_back(fromDescriptor(*d.descriptorAtIndex(i)));
        if (d.kind() == ScriptDescriptor::Kind::List)
            return Value::fromList(std::move(items));
        std::vector<QString> keys;
        for (const QString& k : d.recordKeys())
            keys.push_back(k);
        return Value::fromRecord(std::move(keys), std::move(items));
    }
    }
    return Value::nothing();
}

} // namespace tavro::standin
