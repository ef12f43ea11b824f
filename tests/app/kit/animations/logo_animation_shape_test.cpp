// The loading logo's wave: where its baseline sits for a fill level, how its
// phase moves with the fill, and which region it encloses.
#include <gtest/gtest.h>

#include <QPolygonF>

#include <cmath>
#include <numbers>

#include "kit/animations/logo_animation_shape.h"

namespace zantaro::kit {
namespace {

struct BaselineCase {
    const char* name;
    double number;
    double height;
    double baseline;
};

class LogoWaveBaseline : public ::testing::TestWithParam<BaselineCase> {};

TEST_P(LogoWaveBaseline, SitsWhereTheFillLevelPutsIt) {
    const BaselineCase& c = GetParam();
    const LogoAnimationShape shape{c.number, 0.0, 1.0};
    EXPECT_NEAR(shape.baseline(c.height), c.baseline, 1e-9) << c.name;
}

// H = 48: amplitude A = 2.88, H - 4A = 36.48.
INSTANTIATE_TEST_SUITE_P(Levels, LogoWaveBaseline,
                         ::testing::Values(BaselineCase{"empty: near the bottom, H - 2A", 0.0, 48.0, 48.0 - 2 * 2.88},
                                           BaselineCase{"five sixths: near the top, 2A", 1.0 / 1.2, 48.0, 2 * 2.88},
                                           BaselineCase{"full: above the top, 2A - 0.2 (H - 4A)", 1.0, 48.0,
                                                        2 * 2.88 - 0.2 * 36.48},
                                           BaselineCase{"half on a 100 high rectangle", 0.5, 100.0, 12.0 + 76.0 * 0.4}),
                         [](const auto& info) { return std::to_string(info.index); });

TEST(LogoWavePath, OnePeriodAcrossTheWidthSampledEveryFiveDegreesThenTheBottom) {
    const LogoAnimationShape shape{0.5, 0.0, 1.0};
    const QSizeF size(60.0, 48.0);
    const QList<QPolygonF> polygons = shape.path(size).toSubpathPolygons();
    ASSERT_EQ(polygons.size(), 1);
    const QPolygonF& outline = polygons.first();
    // The start, the 72 further wave samples (5 to 360 degrees; the one at 0
    // repeats the start and adds no point), the two bottom corners, the close.
    ASSERT_EQ(outline.size(), 1 + 72 + 2 + 1);

    const double a = LogoAnimationShape::amplitude(48.0);
    const double y0 = shape.baseline(48.0);
    // Fill 0.5 with time 1: the phase starts at 150 degrees.
    const double start = 150.0 * std::numbers::pi / 180.0;
    EXPECT_NEAR(outline[0].x(), 0.0, 1e-9);
    EXPECT_NEAR(outline[0].y(), y0 + a * std::sin(start), 1e-9);
    EXPECT_NEAR(outline[1].x(), 60.0 * 5.0 / 360.0, 1e-9);
    EXPECT_NEAR(outline[1].y(), y0 + a * std::sin(start + 5.0 * std::numbers::pi / 180.0), 1e-9);
    EXPECT_NEAR(outline[72].x(), 60.0, 1e-9);
    EXPECT_NEAR(outline[72].y(), outline[0].y(), 1e-9);  // one whole period
    EXPECT_EQ(outline[73], QPointF(60.0, 48.0));
    EXPECT_EQ(outline[74], QPointF(0.0, 48.0));
    EXPECT_EQ(outline[75], outline[0]);
}

TEST(LogoWavePath, HalfAPeriodApartTheTwoWavesMirrorEachOther) {
    const LogoAnimationShape front{0.3, 0.0, 1.0};
    const LogoAnimationShape back{0.3, std::numbers::pi, 1.0};
    const QPolygonF f = front.path(QSizeF(48, 48)).toSubpathPolygons().first();
    const QPolygonF b = back.path(QSizeF(48, 48)).toSubpathPolygons().first();
    const double y0 = front.baseline(48.0);
    ASSERT_EQ(f.size(), b.size());
    for (int i = 0; i <= 72; ++i) EXPECT_NEAR(f[i].y() - y0, -(b[i].y() - y0), 1e-9) << i;
}

TEST(LogoWavePath, EmptyShowsAlmostNothingAndFullShowsTheWholeImage) {
    const QSizeF size(48, 48);
    const QPainterPath empty = LogoAnimationShape{0.0, 0.0, 1.0}.path(size);
    const QPainterPath full = LogoAnimationShape{1.0, 0.0, 1.0}.path(size);
    EXPECT_FALSE(empty.contains(QPointF(24, 24)));
    EXPECT_TRUE(empty.contains(QPointF(24, 47)));
    // Full: the crests still reach 1.4 points into the top edge, which the
    // artwork leaves clear.
    for (const QPointF p : {QPointF(1, 1.5), QPointF(24, 1.5), QPointF(47, 1.5), QPointF(24, 47)})
        EXPECT_TRUE(full.contains(p)) << p.x() << "," << p.y();
}

TEST(LogoWavePath, RisingFillSweepsThePhaseByThreeHundredTimesTheFillTime) {
    // With fill time 1 s the phase at fill 1 is 300 degrees past `ang`.
    const LogoAnimationShape shape{1.0, 0.0, 1.0};
    const QPolygonF outline = shape.path(QSizeF(48, 48)).toSubpathPolygons().first();
    const double a = LogoAnimationShape::amplitude(48.0);
    EXPECT_NEAR(outline[0].y(), shape.baseline(48.0) + a * std::sin(300.0 * std::numbers::pi / 180.0), 1e-9);
}

}  // namespace
}  // namespace zantaro::kit
