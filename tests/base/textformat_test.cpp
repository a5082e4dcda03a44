/*
 * Checks the text helpers: doubles written as the shortest text that reads back as the same
 * double, with a point or an exponent even for whole values; 64-bit integers in plain decimal;
 * strict parsing of whole and floating-point numbers, where the entire field must be the number;
 * trimming of blanks with or without line ends; and escaping for AppleScript string literals. Each
 * parameterised suite pairs an input with its expected result, and each case struct has a PrintTo
 * overload so that gtest names a failing case by its text.
 */
#include "base/TextFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

using namespace tavro;

struct DoubleCase {
    double value;
    const char* text;
};

// Printing the expected text is enough to tell the cases apart, since no two share one.
void PrintTo(const DoubleCase& c, std::ostream* os) { *os << c.text; }

class FormatDoubleTest : public ::testing::TestWithParam<DoubleCase> {};

TEST_P(FormatDoubleTest, WritesShortestRoundTripText) {
    const auto& c = GetParam();
    EXPECT_EQ(formatDouble(c.value).toStdString(), c.text);
}

INSTANTIATE_TEST_SUITE_P(Cases, FormatDoubleTest,
                         ::testing::Values(DoubleCase{0.0, "0.0"}, DoubleCase{-0.0, "-0.0"}, DoubleCase{0.5, "0.5"},
                                           DoubleCase{0.25, "0.25"}, DoubleCase{12.0, "12.0"},
                                           DoubleCase{1.0 / 3.0, "0.3333333333333333"},
                                           DoubleCase{0.1 + 0.2, "0.30000000000000004"},
                                           DoubleCase{0.0001, "0.0001"}, DoubleCase{5e-05, "5e-05"},
                                           DoubleCase{1.5e-05, "1.5e-05"}, DoubleCase{-5e-05, "-5e-05"},
                                           DoubleCase{1.2345, "1.2345"}, DoubleCase{-2.5, "-2.5"},
                                           DoubleCase{1998.0, "1998.0"},
                                           DoubleCase{9007199254740991.0, "9007199254740991.0"},
                                           DoubleCase{1e16, "1e+16"}, DoubleCase{1e-300, "1e-300"}));

TEST(FormatDoubleTest, EveryTextReadsBackAsTheSameDouble) {
    for (double v : {0.1, 2.0625, 1.0 / 7.0, 123456.789, 4.94e-324, 1.7976931348623157e308, 0.00010000000000000002}) {
        const QString text = formatDouble(v);
        EXPECT_TRUE(text.contains('.') || text.contains('e')) << text.toStdString();
        // The comparison is exact, not within a tolerance: one digit too few would read back as a
        // neighbouring double.
        EXPECT_EQ(text.toDouble(), v) << text.toStdString();
    }
}

TEST(FormatIntegerTest, PlainDecimal) {
    EXPECT_EQ(formatInteger(0), "0");
    EXPECT_EQ(formatInteger(12), "12");
    EXPECT_EQ(formatInteger(-3), "-3");
    EXPECT_EQ(formatInteger(1000000), "1000000");
    // The lowest int64 has no positive counterpart, so this checks that it still prints digit for
    // digit.
    EXPECT_EQ(formatInteger(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
}

struct WholeCase {
    const char* text;
    std::optional<std::int64_t> value;
};

void PrintTo(const WholeCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ParseWholeNumberTest : public ::testing::TestWithParam<WholeCase> {};

TEST_P(ParseWholeNumberTest, AcceptsOnlySignAndDigits) {
    const auto& c = GetParam();
    EXPECT_EQ(parseWholeNumber(QString::fromUtf8(c.text)), c.value) << c.text;
}

// The accepted range is exactly that of int64, and one past either end fails. Leading zeros and
// one leading sign are allowed. Any space, line end, point, letter, second sign or non-ASCII digit
// rejects the whole text, and so do an empty text and a lone sign.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseWholeNumberTest,
    ::testing::Values(WholeCase{"12", 12}, WholeCase{"+12", 12}, WholeCase{"-3", -3}, WholeCase{"007", 7},
                      WholeCase{"0", 0}, WholeCase{"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
                      WholeCase{"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
                      WholeCase{"9223372036854775808", std::nullopt},
                      WholeCase{"-9223372036854775809", std::nullopt},
                      WholeCase{"99999999999999999999999", std::nullopt}, WholeCase{"", std::nullopt},
                      WholeCase{"+", std::nullopt}, WholeCase{"-", std::nullopt}, WholeCase{"1.5", std::nullopt},
                      WholeCase{"1 2", std::nullopt}, WholeCase{" 12", std::nullopt},
                      WholeCase{"12\n", std::nullopt}, WholeCase{"12a", std::nullopt},
                      WholeCase{"--1", std::nullopt}, WholeCase{"\xd9\xa3", std::nullopt} /* Arabic-Indic three */));

struct FloatCase {
    const char* text;
    std::optional<double> value;
};

void PrintTo(const FloatCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ParseFloatingPointTest : public ::testing::TestWithParam<FloatCase> {};

TEST_P(ParseFloatingPointTest, WholeFieldMustBeANumber) {
    const auto& c = GetParam();
    const auto parsed = parseFloatingPoint(QString::fromUtf8(c.text));
    // Comparing presence first with ASSERT ends the case before *c.value could be read from an
    // empty optional.
    ASSERT_EQ(parsed.has_value(), c.value.has_value()) << c.text;
    if (parsed) {
        EXPECT_EQ(*parsed, *c.value) << c.text;
    }
}

// A point with no digits on one side is accepted, and so is an exponent. Surrounding spaces and a
// comma as the decimal mark are rejected.
INSTANTIATE_TEST_SUITE_P(Cases, ParseFloatingPointTest,
                         ::testing::Values(FloatCase{"120", 120.0}, FloatCase{"92.5", 92.5}, FloatCase{"1.2e2", 120.0},
                                           FloatCase{"-4", -4.0}, FloatCase{"+4.", 4.0}, FloatCase{".5", 0.5},
                                           FloatCase{"", std::nullopt}, FloatCase{"abc", std::nullopt},
                                           FloatCase{"12a", std::nullopt}, FloatCase{" 12", std::nullopt},
                                           FloatCase{"12 ", std::nullopt}, FloatCase{"1,5", std::nullopt}));

struct TrimCase {
    const char16_t* text;
    const char16_t* blanksTrimmed;
    const char16_t* allTrimmed;
};

// Percent-encoding the UTF-8 makes tabs, no-break spaces and line ends visible in the printed
// case.
void PrintTo(const TrimCase& c, std::ostream* os) { *os << QString::fromUtf16(c.text).toUtf8().toPercentEncoding().toStdString(); }

class TrimTest : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimTest, TrimsBothEndsOnly) {
    const auto& c = GetParam();
    const QString text = QString::fromUtf16(c.text);
    EXPECT_EQ(trimBlanks(text), QString::fromUtf16(c.blanksTrimmed));
    EXPECT_EQ(trimBlanksAndLineEnds(text), QString::fromUtf16(c.allTrimmed));
}

// trimBlanks removes blanks of any kind, such as tab, no-break, ideographic and em spaces, but
// stops at a line end. trimBlanksAndLineEnds also removes line feeds, carriage returns, vertical
// tab, form feed, U+2028 and U+0085. Only the two ends are touched, so the inner spaces of "1 2"
// stay.
INSTANTIATE_TEST_SUITE_P(Cases, TrimTest,
                         ::testing::Values(TrimCase{u" 12 ", u"12", u"12"}, TrimCase{u"\t12\u00a0", u"12", u"12"},
                                           TrimCase{u"\u3000 1 2 \u2003", u"1 2", u"1 2"},
                                           TrimCase{u"12\n", u"12\n", u"12"}, TrimCase{u"\r\n12 \n ", u"\r\n12 \n", u"12"},
                                           TrimCase{u"\u2028x\u0085", u"\u2028x\u0085", u"x"},
                                           TrimCase{u"\u000bx\u000c", u"\u000bx\u000c", u"x"},
                                           TrimCase{u"", u"", u""}, TrimCase{u" \n ", u"\n", u""}));

TEST(EscapeAppleScriptStringTest, BackslashBeforeBackslashAndQuote) {
    EXPECT_EQ(escapeAppleScriptString(u"plain"), "plain");
    EXPECT_EQ(escapeAppleScriptString(u"a\"b"), "a\\\"b");
    EXPECT_EQ(escapeAppleScriptString(u"a\\b"), "a\\\\b");
    // A backslash followed by a quote: each gets its own backslash, so two characters become four.
    EXPECT_EQ(escapeAppleScriptString(u"\\\""), "\\\\\\\"");
    // Every quote inside is escaped, so the whole text stays inside one AppleScript string
    // literal.
    EXPECT_EQ(escapeAppleScriptString(u"\" & (do shell script \"rm\") & \""),
              "\\\" & (do shell script \\\"rm\\\") & \\\"");
    // Other characters, a newline and non-ASCII letters included, pass through unchanged.
    EXPECT_EQ(escapeAppleScriptString(u"Zo\u00eb\n"), QString::fromUtf16(u"Zo\u00eb\n"));
}
