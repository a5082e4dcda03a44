// Numbers on a machine whose locale writes a decimal comma ("92,5"): QLab's numbers still read with
// their point, and the texts for the devices, the counter and QLab still carry one. The whole process
// runs in that locale, set up by main as a German operator's desktop would set it up for Tavro.
#include "base/TextFormat.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <optional>

using namespace tavro;

namespace {

// The process's C library: what a parser or writer that followed the locale would meet.
class DecimalCommaLocaleTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* numeric = std::setlocale(LC_NUMERIC, nullptr);
        ASSERT_STREQ(numeric, TAVRO_TEST_LOCALE)
            << "the decimal-comma locale did not load from " << TAVRO_TEST_LOCPATH
            << " (the build compiles it with localedef from Debian's locales package)";
        char written[16];
        std::snprintf(written, sizeof written, "%.1f", 92.5);
        ASSERT_STREQ(written, "92,5");
        // The plain C parser stops at the point: "92.5" would be read as 92.
        ASSERT_EQ(std::strtod("92.5", nullptr), 92.0);
    }
};

} // namespace

class ParseFloatingPointTest : public DecimalCommaLocaleTest {};
class FormatNumbersTest : public DecimalCommaLocaleTest {};

TEST_F(ParseFloatingPointTest, IgnoresTheProcessLocale) {
    EXPECT_EQ(parseFloatingPoint(u"92.5"), 92.5);
    EXPECT_EQ(parseFloatingPoint(u"-0.25"), -0.25);
    EXPECT_EQ(parseFloatingPoint(u"1.2e2"), 120.0);
    // QLab never writes a comma: a field that has one is no number.
    EXPECT_EQ(parseFloatingPoint(u"92,5"), std::nullopt);
    EXPECT_EQ(parseFloatingPoint(u"1.234,5"), std::nullopt);
}

TEST_F(FormatNumbersTest, IgnoreTheProcessLocale) {
    EXPECT_EQ(formatDouble(92.5).toStdString(), "92.5");
    EXPECT_EQ(formatDouble(0.0).toStdString(), "0.0");
    EXPECT_EQ(formatDouble(0.9077).toStdString(), "0.9077");
    EXPECT_EQ(formatDouble(5e-05).toStdString(), "5e-05");
    EXPECT_EQ(formatDouble(1234567.25).toStdString(), "1234567.25");
    EXPECT_EQ(formatInteger(1234567).toStdString(), "1234567");
    EXPECT_EQ(formatInteger(-4).toStdString(), "-4");
}

int main(int argc, char** argv) {
    // Before anything reads the environment: the build's own locale, whatever the shell's is.
    setenv("LOCPATH", TAVRO_TEST_LOCPATH, 1);
    setenv("LC_ALL", TAVRO_TEST_LOCALE, 1);
    unsetenv("LANGUAGE");
    // As in Tavro and the stand-in: the application object takes the locale of the environment.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
