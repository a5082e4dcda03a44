/*
 * Builds and reads ScriptDescriptor values. Each factory starts from a default descriptor (kind
 * None, every field empty or zero) and sets only its kind and one payload. A record keeps its
 * names in m_keys and its values, in the same order, in m_items. Every reading picks the payload
 * for the kind and falls back to none or 0 for other kinds.
 */
#include "qlab/ScriptRunner.h"

#include "base/TextFormat.h"

#include <cmath>
#include <limits>

namespace tavro {

ScriptDescriptor ScriptDescriptor::text(QString value) {
    ScriptDescriptor d;
    d.m_kind = Kind::Text;
    d.m_text = std::move(value);
    return d;
}

ScriptDescriptor ScriptDescriptor::integer(std::int64_t value) {
    ScriptDescriptor d;
    d.m_kind = Kind::Integer;
    d.m_integer = value;
    return d;
}

ScriptDescriptor ScriptDescriptor::real(double value) {
    ScriptDescriptor d;
    d.m_kind = Kind::Real;
    d.m_real = value;
    return d;
}

ScriptDescriptor ScriptDescriptor::boolean(bool value) {
    ScriptDescriptor d;
    d.m_kind = Kind::Boolean;
    d.m_boolean = value;
    return d;
}

ScriptDescriptor ScriptDescriptor::list(QList<ScriptDescriptor> items) {
    ScriptDescriptor d;
    d.m_kind = Kind::List;
    d.m_items = std::move(items);
    return d;
}

// Names and values go into two parallel lists, so recordKeys()[k] names descriptorAtIndex(k + 1);
// a name given twice is kept twice.
ScriptDescriptor ScriptDescriptor::record(QList<QPair<QString, ScriptDescriptor>> fields) {
    ScriptDescriptor d;
    d.m_kind = Kind::Record;
    for (auto& [key, value] : fields) {
        d.m_keys.append(key);
        d.m_items.append(std::move(value));
    }
    return d;
}

std::optional<QString> ScriptDescriptor::stringValue() const {
    switch (m_kind) {
    case Kind::Text:
        return m_text;
    case Kind::Integer:
        return formatInteger(m_integer);
    case Kind::Real:
        return formatDouble(m_real);
    case Kind::Boolean:
        return m_boolean ? QStringLiteral("true") : QStringLiteral("false");
    case Kind::None:
    case Kind::List:
    case Kind::Record:
        return std::nullopt;
    }
    // Reached only by a Kind value outside the enumerators.
    return std::nullopt;
}

std::int64_t ScriptDescriptor::numberOfItems() const {
    return (m_kind == Kind::List || m_kind == Kind::Record) ? m_items.size() : 0;
}

std::optional<ScriptDescriptor> ScriptDescriptor::descriptorAtIndex(std::int64_t index) const {
    if (index < 1 || index > numberOfItems())
        return std::nullopt;
    // Index 1 reads m_items[0]. The check above rejects every index for kinds other than list and
    // record, because their count is 0.
    return m_items[static_cast<qsizetype>(index - 1)];
}

std::optional<ScriptDescriptor> ScriptDescriptor::coerceToList() const {
    switch (m_kind) {
    case Kind::List:
        return *this;
    case Kind::Record:
        // The names are dropped: a record {a: 1, b: 2} gives the list {1, 2}.
        return list(m_items);
    case Kind::None:
        return std::nullopt;
    default:
        return list({*this});
    }
}

double ScriptDescriptor::doubleValue() const {
    switch (m_kind) {
    case Kind::Integer:
        return static_cast<double>(m_integer);
    case Kind::Real:
        return m_real;
    case Kind::Text: {
        // Blanks and line ends around the text are ignored, so " 12.5" followed by a line feed
        // reads 12.5; text that does not parse reads 0.
        const auto parsed = parseFloatingPoint(trimBlanksAndLineEnds(m_text));
        return parsed ? *parsed : 0.0;
    }
    default:
        return 0.0;
    }
}

std::int32_t ScriptDescriptor::int32Value() const {
    // A value that does not read as a number reads as 0 here too.
    double value = doubleValue();
    // A value that does not fit a 32-bit integer does not coerce.
    if (!std::isfinite(value))
        return 0;
    // std::round takes halves away from zero: 2.5 gives 3 and -2.5 gives -3. A value such as 3e9
    // then fails the range check and gives 0.
    value = std::round(value);
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return 0;
    return static_cast<std::int32_t>(value);
}

QList<QString> ScriptDescriptor::recordKeys() const {
    return m_keys;
}

bool operator==(const ScriptDescriptor& a, const ScriptDescriptor& b) {
    // Every field is compared; this works because the factories leave unused fields at their
    // defaults. Two NaN reals count as equal, so a descriptor holding NaN equals a copy of itself.
    return a.m_kind == b.m_kind && a.m_text == b.m_text && a.m_integer == b.m_integer &&
           (a.m_real == b.m_real || (std::isnan(a.m_real) && std::isnan(b.m_real))) &&
           a.m_boolean == b.m_boolean && a.m_items == b.m_items && a.m_keys == b.m_keys;
}

} // namespace tavro
