// How the scripting commands read their evaluated arguments, as the bus delivers them: the keys of
// the scripting dictionary and what counts as text and as a number.
#pragma once

#include <QString>
#include <QVariantMap>
#include <optional>

namespace tavro {

namespace ScriptArgument {
inline constexpr const char* kCueId = "cueId";
inline constexpr const char* kGoTime = "goTime";
inline constexpr const char* kElapsed = "elapsed";
} // namespace ScriptArgument

// The argument as text: only a string is text (a number, a boolean or an object path is not).
std::optional<QString> textArgument(const QVariantMap& arguments, const QString& key);

// The argument as a number: a value of any of the bus's integer types (y, n, q, i, u, x, t) or a
// double (d), NaN and infinities included; integers beyond 2^53 become the nearest double. A
// boolean, a text (even one of digits) and anything else is not a number.
std::optional<double> numberArgument(const QVariantMap& arguments, const QString& key);

} // namespace tavro
