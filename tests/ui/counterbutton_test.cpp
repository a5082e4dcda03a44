// The counter's type size as a computation, and the face it is drawn in.
#include "ui/CounterButton.h"

#include "ui/PlatformStyle.h"

#include <QFontMetricsF>
#include <gtest/gtest.h>

using namespace tavro;

namespace {

// One row of the parameterised size test. The size is 0.4 × min(w, h) when the text fits.
// Otherwise it is the size at which the text's width equals w. The expected values treat the text
// at size s as s × textWidthPerUnit wide.
struct SizeCase {
    const char* label;
    double w, h, textWidthPerUnit;
    double expected;
};

class CounterFontSizeTest : public ::testing::TestWithParam<SizeCase> {};

// EXPECT_DOUBLE_EQ allows only a few ULPs of difference, so each expected value is one that the
// arithmetic reaches exactly, such as 250 / 5.0 = 50.
TEST_P(CounterFontSizeTest, SizeForTheArea) {
    const auto& c = GetParam();
    EXPECT_DOUBLE_EQ(counterFontSize(c.w, c.h, c.textWidthPerUnit), c.expected);
}

// Worked cases: wideArea gives 0.4 × 170 = 68, and 2.4 × 68 = 163.2 fits in 300. shrunkToFit gives
// 0.4 × 250 = 100, but 5.0 × 100 = 500 > 250, so the size becomes 250 / 5.0 = 50. atMostATenth
// would give 0.25, which is held at a tenth of 100. The last lambda names each instance by its
// label.
INSTANTIATE_TEST_SUITE_P(Areas, CounterFontSizeTest,
                         ::testing::Values(
                             // 0.4 × min(w, h) while the text fits.
                             SizeCase{"wideArea", 300, 170, 2.4, 68},
                             SizeCase{"tallArea", 250, 400, 2.4, 100},
                             SizeCase{"exactFit", 250, 400, 2.5, 100},
                             // Too wide at that size: shrunk until it fits the width...
                             SizeCase{"shrunkToFit", 250, 400, 5.0, 50},
                             // ...but never below a tenth.
                             SizeCase{"atMostATenth", 250, 400, 1000.0, 10},
                             SizeCase{"emptyText", 300, 170, 0.0, 68}),
                         [](const auto& info) { return std::string(info.param.label); });

// This uses real font metrics, not the per-unit model. At the minimum area, short text gets the
// same 68 as the wideArea case, and long text must shrink yet still fit inside the panel.
TEST(CounterButton, MinimumAreaGivesSixtyEightAndTheTextIsWhollyInside) {
    CounterButton counter;
    counter.resize(CounterButton::kMinimumWidth, CounterButton::kMinimumHeight);
    counter.setCounterText(QStringLiteral("12.3"));
    EXPECT_EQ(counter.counterFont().pixelSize(), 68);

    counter.setCounterText(QStringLiteral("123456789012.3"));
    const QFont shrunk = counter.counterFont();
    EXPECT_LT(shrunk.pixelSize(), 68);
    // A tenth of 68 is 6.8, and pixelSize is an integer, so 6 is the lowest size the tenth floor
    // can produce.
    EXPECT_GE(shrunk.pixelSize(), 6);
    EXPECT_LE(QFontMetricsF(shrunk).horizontalAdvance(counter.counterText()), counter.panelRect().width());
}

TEST(CounterButton, ThePanelIsOnePaddingInFromEachSideAndTheFontFollowsIt) {
    CounterButton counter;
    const int padding = platformStyle::padding(&counter);
    // The size hint adds one padding on the left and one on the right. The height has no padding.
    EXPECT_EQ(counter.minimumSizeHint(),
              QSize(CounterButton::kMinimumWidth + 2 * padding, CounterButton::kMinimumHeight));
    // Resizing to zero must leave the panel at its minimum size, not at zero.
    counter.resize(0, 0);
    EXPECT_EQ(counter.panelRect().size(), QSize(CounterButton::kMinimumWidth, CounterButton::kMinimumHeight))
        << "never smaller than its minimum";

    // The panel is the button less one padding on each side. At a 300-wide panel, 0.4 × 300 = 120,
    // and "1.1" is narrow enough to keep that size.
    counter.resize(300 + 2 * padding, 400);
    EXPECT_EQ(counter.panelRect(), QRect(padding, 0, 300, 400));
    counter.setCounterText(QStringLiteral("1.1"));
    EXPECT_EQ(counter.counterFont().pixelSize(), 120) << "0.4 × the panel's width, not the button's";
}

// Digits of equal width: the counter's text keeps its width from one beat to the next.
TEST(CounterButton, EveryDigitHasTheSameWidthInBold) {
    // The pixel size passed here matches the size the minimum area produces.
    const QFont face = CounterButton::counterFace(68);
    EXPECT_EQ(face.weight(), QFont::Bold);
    const QFontMetricsF metrics(face);
    const double zero = metrics.horizontalAdvance(QLatin1Char('0'));
    for (char digit = '1'; digit <= '9'; ++digit)
        EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(QLatin1Char(digit)), zero) << digit;
    // Whole strings mixing the widest-looking and narrowest-looking digits must also match. This
    // checks the digits in context, not just one glyph at a time.
    EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(QStringLiteral("11.1")),
                     metrics.horizontalAdvance(QStringLiteral("88.8")));
}

} // namespace
