/*
 * Formats whole numbers and doubles, tells and trims blanks and line ends, parses whole numbers
 * and doubles strictly, and escapes text for an AppleScript string literal.
 */
#include "base/TextFormat.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace tavro {

QString formatInteger(std::int64_t value) {
    return QString::number(static_cast<qlonglong>(value));
}

QString formatDouble(double value) {
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");

    char buf[64];
    const double magnitude = std::fabs(value);
    constexpr double kExponentFrom = 9007199254740992.0; // 2^53
    // From 2^53 up not every whole number is a double, and below 0.0001 the fixed form grows long,
    // so both ends use exponent form. Zero stays fixed and prints 0.0.
    const bool exponentForm = magnitude != 0.0 && (magnitude < 0.0001 || magnitude >= kExponentFrom);
    if (exponentForm) {
        auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
        return QString::fromLatin1(buf, static_cast<int>(res.ptr - buf));
    }
    // Without a precision, to_chars gives the shortest text that reads back exactly. 12.0 comes
    // out as 12, so the point is added below.
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    QString text = QString::fromLatin1(buf, static_cast<int>(res.ptr - buf));
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

bool isBlank(QChar c) {
    return c == QChar(u'\t') || c.category() == QChar::Separator_Space;
}

bool isLineEnd(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

namespace {
template <typename Pred> QString trimWith(QStringView text, Pred drop) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && drop(text[begin]))
        ++begin;
    while (end > begin && drop(text[end - 1]))
        --end;
    // When every character is dropped, begin meets end and the result is empty.
    return text.mid(begin, end - begin).toString();
}
} // namespace

QString trimBlanks(QStringView text) {
    return trimWith(text, [](QChar c) { return isBlank(c); });
}

QString trimBlanksAndLineEnds(QStringView text) {
    return trimWith(text, [](QChar c) { return isBlank(c) || isLineEnd(c); });
}

std::optional<std::int64_t> parseWholeNumber(QStringView text) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    // Accumulate negatively so that the minimum value parses without overflow.
    std::int64_t acc = 0;
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // kMin % 10 is -8, so at kMin / 10 only digits up to 8 may follow. -9223372036854775808
        // parses; a 9 there, or one more digit, is refused.
        if (acc < kMin / 10 || (acc == kMin / 10 && digit > -(kMin % 10)))
            return std::nullopt;
        acc = acc * 10 - digit;
    }
    if (!negative) {
        // +9223372036854775808 accumulates to kMin, whose negation does not fit, so it is refused
        // here.
        if (acc == kMin)
            return std::nullopt;
        return -acc;
    }
    return acc;
}

std::optional<double> parseFloatingPoint(QStringView text) {
    if (text.isEmpty())
        return std::nullopt;
    // strtod would skip leading white space; the rule wants the whole field to be the number.
    if (text.front().isSpace())
        return std::nullopt;
    const QByteArray utf8 = text.toUtf8();
    if (utf8.contains('\0'))
        return std::nullopt;
    // The locale is made once and kept. In the C locale the decimal point is always a period,
    // whatever locale the process runs in.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    char* end = nullptr;
    const double value = strtod_l(utf8.constData(), &end, cLocale);
    // The text is refused when no digits were read or when anything follows the number, trailing
    // spaces included.
    if (end == utf8.constData() || end != utf8.constData() + utf8.size())
        return std::nullopt;
    return value;
}

QString escapeAppleScriptString(QStringView value) {
    QString out;
    out.reserve(value.size() + 8);
    for (QChar c : value) {
        if (c == u'\\' || c == u'"')
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

} // namespace tavro
