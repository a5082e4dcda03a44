// The beat strip's capsule row as computed geometry, and the strip's own frame.
#include "ui/BeatProgressView.h"

#include "engine/BeatProgressModel.h"

#include <QImage>
#include <gtest/gtest.h>

using namespace tavro;

namespace {

struct CapsuleCase {
    const char* label;
    double width;
    std::int64_t beats;
    QList<QRectF> expected;
};

class CapsuleRowTest : public ::testing::TestWithParam<CapsuleCase> {};

TEST_P(CapsuleRowTest, EqualCapsulesFourApartAcrossTheWidth) {
    const auto& c = GetParam();
    const QList<QRectF> rects = capsuleRects(c.width, 24.0, c.beats);
    ASSERT_EQ(rects.size(), c.expected.size());
    for (qsizetype i = 0; i < rects.size(); ++i) {
        EXPECT_DOUBLE_EQ(rects[i].x(), c.expected[i].x()) << "capsule " << i;
        EXPECT_DOUBLE_EQ(rects[i].width(), c.expected[i].width()) << "capsule " << i;
        EXPECT_DOUBLE_EQ(rects[i].y(), 0.0);
        EXPECT_DOUBLE_EQ(rects[i].height(), 24.0);
    }
    if (!rects.isEmpty())
        EXPECT_DOUBLE_EQ(rects.last().right(), c.width) << "the row spans the whole width";
}

INSTANTIATE_TEST_SUITE_P(
    Beats, CapsuleRowTest,
    ::testing::Values(
        CapsuleCase{"none", 200.0, 0, {}}, CapsuleCase{"negativeDrawsAsNone", 200.0, -3, {}},
        CapsuleCase{"one", 200.0, 1, {QRectF(0, 0, 200, 24)}},
        CapsuleCase{"three", 212.0, 3, {QRectF(0, 0, 68, 24), QRectF(72, 0, 68, 24), QRectF(144, 0, 68, 24)}},
        CapsuleCase{
            "four",
            212.0,
            4,
            {QRectF(0, 0, 50, 24), QRectF(54, 0, 50, 24), QRectF(108, 0, 50, 24), QRectF(162, 0, 50, 24)}}),
    [](const auto& info) { return std::string(info.param.label); });

// Where the fill of a half-played bar ends: in the gap between the second and third of four
// capsules (nothing half filled), and on the centre line of the middle one of three.
TEST(CapsuleRow, HalfABarEndsInTheMiddleGapOfFourAndMidCapsuleOfThree) {
    const double width = 212.0;
    const double fillEnd = width * 0.5;
    const auto four = capsuleRects(width, 24.0, 4);
    EXPECT_LT(four[1].right(), fillEnd);
    EXPECT_GT(four[2].left(), fillEnd);
    const auto three = capsuleRects(width, 24.0, 3);
    EXPECT_DOUBLE_EQ(three[1].center().x(), fillEnd);
}

class BeatStripTest : public ::testing::Test {
protected:
    QImage drawn() {
        view.resize(240, 40);
        return view.grab().toImage();
    }
    BeatProgressModel model;
    BeatProgressView view{model};
};

TEST_F(BeatStripTest, TwentyFourHighWithSidePaddingOnly) {
    view.resize(240, 100);
    EXPECT_EQ(view.height(), BeatProgressView::kHeight);
    const QRectF area = view.drawingArea();
    EXPECT_EQ(area.top(), 0.0);
    EXPECT_EQ(area.height(), 24.0);
    EXPECT_GT(area.left(), 0.0);
    EXPECT_DOUBLE_EQ(area.left() + area.right(), 240.0) << "equal padding on both sides";
}

// Values the count never sends draw soundly: no beats, negative beats, progress far past the end,
// not a number.
TEST_F(BeatStripTest, OutOfRangeValuesDrawWithoutFault) {
    for (const std::int64_t beats : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{4}}) {
        for (const double progress : {-1.0, 0.0, 0.5, 3.0, 1e300, std::numeric_limits<double>::infinity(),
                                      std::numeric_limits<double>::quiet_NaN()}) {
            model.setBeatsPerBar(beats);
            model.setBarProgress(progress);
            EXPECT_FALSE(drawn().isNull());
        }
    }
}

} // namespace
