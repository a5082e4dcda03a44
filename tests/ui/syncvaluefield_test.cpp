// The chase sync field: what it shows while the key is unset, and when an edit is stored, in the
// user's number format.
#include "ui/SyncValueField.h"

#include "base/Settings.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace tavro;

namespace {

// The key as a QString, so that every test can ask whether the field has written anything with
// settings.contains.
const QString kKey = QString::fromLatin1(SettingsKey::kSyncValue);

// One locale and a value with the exact text formatDecimal must give for it; the text must also
// parse back to that value within 0.0005.
struct FormatCase {
    const char* label;
    QLocale::Language language;
    QLocale::Territory territory;
    double value;
    const char* text;
};

class DecimalFormatTest : public ::testing::TestWithParam<FormatCase> {};

// The 0.0005 tolerance lets rounded cases pass: in threeDigitsAtMost, 0.12345 is written as
// "0.123", which reads back as 0.123, within 0.00045 of the value.
TEST_P(DecimalFormatTest, WrittenAndReadBackInTheLocale) {
    const auto& c = GetParam();
    const QLocale locale(c.language, c.territory);
    EXPECT_EQ(formatDecimal(c.value, locale), QString::fromUtf8(c.text));
    const auto back = parseDecimal(QString::fromUtf8(c.text), locale);
    ASSERT_TRUE(back.has_value());
    EXPECT_NEAR(*back, c.value, 0.0005);
}

// Each case is named by its label, so a failure names the case, such as grouped, where 1234.5 must
// be "1,234.5" in US English and "1.234,5" in German.
INSTANTIATE_TEST_SUITE_P(
    Values, DecimalFormatTest,
    ::testing::Values(FormatCase{"pointDefault", QLocale::English, QLocale::UnitedStates, 0.3, "0.3"},
                      FormatCase{"commaDefault", QLocale::German, QLocale::Germany, 0.3, "0,3"},
                      FormatCase{"wholeNumber", QLocale::English, QLocale::UnitedStates, 2.0, "2"},
                      FormatCase{"negative", QLocale::English, QLocale::UnitedStates, -0.125, "-0.125"},
                      FormatCase{"threeDigitsAtMost", QLocale::English, QLocale::UnitedStates, 0.12345,
                                 "0.123"},
                      FormatCase{"grouped", QLocale::English, QLocale::UnitedStates, 1234.5, "1,234.5"},
                      FormatCase{"groupedComma", QLocale::German, QLocale::Germany, 1234.5, "1.234,5"}),
    [](const auto& info) { return std::string(info.param.label); });

// The value is checked only when parses is true; the 0 given in the failing cases is never read.
struct ParseCase {
    const char* label;
    QLocale::Language language;
    QLocale::Territory territory;
    const char* text;
    bool parses;
    double value;
};

class DecimalParseTest : public ::testing::TestWithParam<ParseCase> {};

// ASSERT_EQ stops the test on a mismatch, so *value is never read from an empty optional.
TEST_P(DecimalParseTest, OnlyTheLocalesNumbersParse) {
    const auto& c = GetParam();
    const auto value = parseDecimal(QString::fromUtf8(c.text), QLocale(c.language, c.territory));
    ASSERT_EQ(value.has_value(), c.parses);
    if (c.parses)
        EXPECT_DOUBLE_EQ(*value, c.value);
}

// Blanks around the number are accepted. A point in the German locale, trailing text, empty text,
// "inf" and "nan" must all be refused.
INSTANTIATE_TEST_SUITE_P(
    Texts, DecimalParseTest,
    ::testing::Values(ParseCase{"point", QLocale::English, QLocale::UnitedStates, "0.5", true, 0.5},
                      ParseCase{"blanksAround", QLocale::English, QLocale::UnitedStates, " 0.5 ", true, 0.5},
                      ParseCase{"comma", QLocale::German, QLocale::Germany, "0,5", true, 0.5},
                      ParseCase{"pointInCommaLocale", QLocale::German, QLocale::Germany, "0.5", false, 0},
                      ParseCase{"word", QLocale::English, QLocale::UnitedStates, "abc", false, 0},
                      ParseCase{"trailingJunk", QLocale::English, QLocale::UnitedStates, "0.5s", false, 0},
                      ParseCase{"empty", QLocale::English, QLocale::UnitedStates, "", false, 0},
                      ParseCase{"infinity", QLocale::English, QLocale::UnitedStates, "inf", false, 0},
                      ParseCase{"notANumber", QLocale::English, QLocale::UnitedStates, "nan", false, 0}),
    [](const auto& info) { return std::string(info.param.label); });

// The field in a shown window, so that it can hold and give up the keyboard focus.
class SyncFieldTest : public ::testing::Test {
protected:
    // US English is set before each test, so the field shows "0.3" whatever the machine's locale
    // is; TearDown puts the system locale back.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }

    // The field is built only here, after a test has set a locale or a stored value, so it reads
    // them at construction. other takes strong focus and sits 40 pixels lower, giving focus
    // somewhere to go. An ASSERT in a void helper returns only from the helper itself.
    void show() {
        field = new SyncValueField(settings, &window);
        other = new QWidget(&window);
        other->setFocusPolicy(Qt::StrongFocus);
        other->move(0, 40);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // Selecting everything first makes the typed text replace what the field shows, instead of
    // being added to "0.3".
    void typeInto(const QString& text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
    }

    // dir is declared before settings because members are built in order and the settings path
    // comes from dir; each test starts from a new, empty settings file.
    QTemporaryDir dir;
    Settings settings{dir.filePath(QStringLiteral("settings.ini"))};
    QWidget window;
    SyncValueField* field = nullptr;
    QWidget* other = nullptr;
};

TEST_F(SyncFieldTest, UnsetShowsTheDefaultAndWritesNothing) {
    show();
    // "0.3" is shown although the key is unset.
    EXPECT_EQ(field->text(), "0.3");
    EXPECT_EQ(field->placeholderText(), "Enter a value");
    // Into and out of the field without typing, and Return on the untouched text.
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return);
    field->setFocus();
    other->setFocus();
    EXPECT_FALSE(settings.contains(kKey));
}

TEST_F(SyncFieldTest, ReturnStoresTheValueAndGivesUpTheFocus) {
    show();
    typeInto(QStringLiteral("0.5"));
    EXPECT_FALSE(settings.contains(kKey)) << "not on each keystroke";
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(settings.doubleValue(kKey), 0.5);
    EXPECT_FALSE(field->hasFocus());
}

TEST_F(SyncFieldTest, LeavingTheFieldStoresTheValue) {
    show();
    typeInto(QStringLiteral("0.75"));
    other->setFocus();
    EXPECT_DOUBLE_EQ(settings.doubleValue(kKey), 0.75);
}

TEST_F(SyncFieldTest, TextThatIsNoNumberKeepsTheStoredValue) {
    // The value is stored before show, so the field starts from 0.2 and not from the default.
    settings.setValue(kKey, 0.2);
    show();
    EXPECT_EQ(field->text(), "0.2");
    typeInto(QStringLiteral("soon"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(settings.doubleValue(kKey), 0.2);
    EXPECT_EQ(field->text(), "0.2") << "shows the value in effect again";
}

TEST_F(SyncFieldTest, CommaLocaleShowsAndTakesItsOwnFormat) {
    // This overrides SetUp's US locale before the field is built, so the field formats and parses
    // in German.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    show();
    EXPECT_EQ(field->text(), "0,3");
    typeInto(QStringLiteral("0.5"));
    QTest::keyClick(field, Qt::Key_Return);
    // In German, "0.5" is refused and nothing is stored. "0,5" is then stored as 0.5 and shown
    // again as "0,5".
    EXPECT_FALSE(settings.contains(kKey)) << "a point is no decimal separator here";
    typeInto(QStringLiteral("0,5"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(settings.doubleValue(kKey), 0.5);
    EXPECT_EQ(field->text(), "0,5");
}

} // namespace
