// Text rules shared by every producer and reader of numbers and AppleScript literals:
// one formatter for numbers sent to devices, the counter and QLab; one pair of parsers
// for QLab's replies; one escaping function for values put inside a script.
#pragma once

#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>

namespace tavro {

// Whole numbers: plain decimal, a minus sign when negative, no plus, no grouping.
QString formatInteger(std::int64_t value);

// Doubles: the shortest text that reads back as the same double, always with a point
// (0.0, 0.25, 12.0); exponent form below 0.0001 (5e-05) and from 2^53 up (1e+16).
QString formatDouble(double value);

// Blanks: tab and the Unicode space separators. Line ends: U+000A..U+000D, U+0085, U+2028, U+2029.
bool isBlank(QChar c);
bool isLineEnd(QChar c);
QString trimBlanks(QStringView text);
QString trimBlanksAndLineEnds(QStringView text);

// An optional sign and one or more ASCII digits, nothing else, within the signed 64-bit range.
// No trimming: callers trim first where their rule says so.
std::optional<std::int64_t> parseWholeNumber(QStringView text);

// The whole text must be a number as strtod reads it in the C locale; nothing may be left over.
std::optional<double> parseFloatingPoint(QStringView text);

// AppleScript string text: a backslash before every backslash and every double quote.
// The result goes between double quotes in a script and cannot end the literal.
QString escapeAppleScriptString(QStringView value);

} // namespace tavro
