// Trimming a path to a fraction of its length, across subpaths.
#include <gtest/gtest.h>

#include <QPolygonF>

#include "app/kit/path_length.h"
#include "kit/animations/trimmed_path.h"

namespace zantaro::kit {
namespace {

using testing::lengthOf;

// A 100-long horizontal line, then (after a jump that adds nothing) a
// 100-long vertical one: 200 in all.
QPainterPath twoStrokes() {
    QPainterPath path;
    path.moveTo(0, 0);
    path.lineTo(100, 0);
    // The jump adds no length, so fractions are measured over 200. For example, 0.4 is 80 along
    // the first stroke, and 0.6 is 20 down the second.
    path.moveTo(500, 0);
    path.lineTo(500, 100);
    return path;
}

struct TrimCase {
    const char* name;
    double from;
    double to;
    double length;
    // The number of subpaths in the result. At 0 the path is empty, and first and last are not
    // checked.
    int subpaths;
    QPointF first;
    QPointF last;
};

class TrimmedPath : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimmedPath, KeepsThePartBetweenTheFractions) {
    const TrimCase& c = GetParam();
    const QPainterPath trimmed = trimmedPath(twoStrokes(), c.from, c.to);
    const QList<QPolygonF> pieces = trimmed.toSubpathPolygons();
    ASSERT_EQ(pieces.size(), c.subpaths) << c.name;
    // The length is measured with the shared lengthOf helper, to 1e-9, which holds for straight
    // strokes.
    EXPECT_NEAR(lengthOf(trimmed), c.length, 1e-9) << c.name;
    if (c.subpaths == 0) return;
    EXPECT_EQ(pieces.first().first(), c.first) << c.name;
    EXPECT_EQ(pieces.last().last(), c.last) << c.name;
}

// "across the jump" cuts from 80 to 120. That keeps (80,0)–(100,0) and (500,0)–(500,20) as two
// subpaths, 40 long in all. Fractions outside 0 to 1 are clamped, so -0.5 to 1.5 gives the whole
// path.
INSTANTIATE_TEST_SUITE_P(Fractions, TrimmedPath,
                         ::testing::Values(TrimCase{"whole", 0.0, 1.0, 200.0, 2, {0, 0}, {500, 100}},
                                           TrimCase{"first quarter", 0.0, 0.25, 50.0, 1, {0, 0}, {50, 0}},
                                           TrimCase{"across the jump", 0.4, 0.6, 40.0, 2, {80, 0}, {500, 20}},
                                           TrimCase{"second stroke only", 0.5, 1.0, 100.0, 1, {500, 0}, {500, 100}},
                                           TrimCase{"clamped below and above", -0.5, 1.5, 200.0, 2, {0, 0}, {500, 100}},
                                           TrimCase{"nothing when to equals from", 0.3, 0.3, 0.0, 0, {}, {}},
                                           TrimCase{"nothing when reversed", 0.6, 0.2, 0.0, 0, {}, {}},
                                           TrimCase{"nothing when entirely below zero", -0.5, 0.0, 0.0, 0, {}, {}}),
                         [](const auto& info) { return std::to_string(info.index); });

TEST(TrimmedPathCurves, AHalfCircleIsHalfTheCircumference) {
    QPainterPath circle;
    circle.moveTo(20, 10);
    // The full 360° sweep starts at (20, 10), the rightmost point of the 20 by 20 square. Its
    // circumference is 2π × 10 ≈ 62.83.
    circle.arcTo(QRectF(0, 0, 20, 20), 0, 360);
    const double whole = lengthOf(trimmedPath(circle, 0.0, 1.0));
    EXPECT_NEAR(whole, 2 * M_PI * 10, 0.03);  // round, not a coarse polygon
    // Half is compared against the measured whole, not the true circumference, so the trim must
    // split the curve by the same length measure it uses.
    EXPECT_NEAR(lengthOf(trimmedPath(circle, 0.0, 0.5)), whole / 2, 1e-6);
}

TEST(TrimmedPathCurves, AnEmptyOrPointPathStaysEmpty) {
    EXPECT_TRUE(trimmedPath(QPainterPath(), 0.0, 1.0).isEmpty());
    QPainterPath point;
    point.moveTo(3, 3);
    point.lineTo(3, 3);
    // A path of zero length has nothing to divide, so even trimming 0 to 1 gives an empty path.
    EXPECT_TRUE(trimmedPath(point, 0.0, 1.0).isEmpty());
}

}  // namespace
}  // namespace zantaro::kit
