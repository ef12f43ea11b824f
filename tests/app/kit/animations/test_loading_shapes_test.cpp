// The port test indicator's outlines: the bar's rectangle for each value, the
// runner's sweeping segment, and the progressively drawn check mark.
#include <gtest/gtest.h>

#include <QPolygonF>

#include <cmath>

#include "app/kit/path_length.h"
#include "kit/animations/test_loading_shapes.h"

namespace zantaro::kit {
namespace {

using testing::lengthOf;

struct BarCase {
    const char* name;
    QSizeF size;
    double value;
    QRectF rect;
    double corner;
};

class TestLoadingBarShape : public ::testing::TestWithParam<BarCase> {};

TEST_P(TestLoadingBarShape, HasTheExpectedRectangle) {
    const BarCase& c = GetParam();
    const TestLoadingBar bar = TestLoadingShapes::barGeometry(c.size, c.value);
    EXPECT_DOUBLE_EQ(bar.rect.x(), c.rect.x()) << c.name;
    EXPECT_DOUBLE_EQ(bar.rect.y(), c.rect.y()) << c.name;
    EXPECT_DOUBLE_EQ(bar.rect.width(), c.rect.width()) << c.name;
    EXPECT_DOUBLE_EQ(bar.rect.height(), c.rect.height()) << c.name;
    EXPECT_DOUBLE_EQ(bar.corner, c.corner) << c.name;
    // The painted outline is that rectangle, or nothing when it has no width.
    const QPainterPath path = TestLoadingShapes::bar(c.size, c.value);
    if (c.rect.width() > 0)
        EXPECT_EQ(path.boundingRect(), c.rect) << c.name;
    else
        EXPECT_TRUE(path.isEmpty()) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Values, TestLoadingBarShape,
    ::testing::Values(BarCase{"track along the bottom", {100, 20}, 0.0, {0, 16.5, 90, 3}, 8},
                      BarCase{"full pill, shifted up half a point", {100, 10}, 1.0, {0, -0.5, 100, 10}, 5},
                      BarCase{"halfway to full", {100, 20}, 0.5, {0, 9.5, 95, 10}, 8},
                      BarCase{"slid out", {100, 20}, -1.0, {126, 16.5, 0, 3}, 8},
                      BarCase{"slide starts at -0.3", {100, 20}, -0.3, {0, 16.5, 90, 3}, 8},
                      BarCase{"halfway out", {100, 20}, -0.55, {45, 16.5, 45, 3}, 8},
                      BarCase{"gone at -0.8", {100, 20}, -0.8, {90, 16.5, 0, 3}, 8}),
    [](const auto& info) { return std::to_string(info.index); });

struct RunnerCase {
    const char* name;
    double value;
    double from;  // x of the segment's ends on the 270-long line
    double to;
};

class TestLoadingRunnerShape : public ::testing::TestWithParam<RunnerCase> {};

// A 100 by 20 frame: the line runs along y = 18 from 0 to 3 x 90.
TEST_P(TestLoadingRunnerShape, IsTheSegmentBetweenHalfAStepBackAndTheFraction) {
    const RunnerCase& c = GetParam();
    const QPainterPath runner = TestLoadingShapes::runner(QSizeF(100, 20), c.value);
    if (c.to <= c.from) {
        EXPECT_TRUE(runner.isEmpty()) << c.name;
        return;
    }
    const QList<QPolygonF> pieces = runner.toSubpathPolygons();
    ASSERT_EQ(pieces.size(), 1) << c.name;
    EXPECT_NEAR(pieces[0].first().x(), c.from, 1e-9) << c.name;
    EXPECT_NEAR(pieces[0].last().x(), c.to, 1e-9) << c.name;
    EXPECT_DOUBLE_EQ(pieces[0].first().y(), 18.0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Values, TestLoadingRunnerShape,
                         ::testing::Values(RunnerCase{"stopped", 0.0, 0, 0}, RunnerCase{"whole step 1", 1.0, 0, 0},
                                           RunnerCase{"whole step 7", 7.0, 0, 0},
                                           RunnerCase{"a quarter into a sweep", 1.25, 0, 67.5},
                                           RunnerCase{"three quarters", 2.75, 67.5, 202.5},
                                           RunnerCase{"fraction of a negative value", -0.25, 67.5, 202.5}),
                         [](const auto& info) { return std::to_string(info.index); });

// A 100 by 30 frame with a 12-point circle: the circle's rightmost point is
// (98, 16) and its centre (86, 16).
TEST(TestLoadingCheckMark, NothingBelowOnePointEight) {
    EXPECT_TRUE(TestLoadingShapes::checkMark(QSizeF(100, 30), 0.0, 12).isEmpty());
    EXPECT_TRUE(TestLoadingShapes::checkMark(QSizeF(100, 30), 1.79, 12).isEmpty());
    EXPECT_FALSE(TestLoadingShapes::checkMark(QSizeF(100, 30), 1.8, 12).isEmpty());
}

TEST(TestLoadingCheckMark, AtTwoPartOfTheCircleFromItsRightmostPoint) {
    const QPainterPath mark = TestLoadingShapes::checkMark(QSizeF(100, 30), 2.0, 12);
    const QList<QPolygonF> pieces = mark.toSubpathPolygons();
    ASSERT_EQ(pieces.size(), 1);  // the tick has not started
    EXPECT_NEAR(pieces[0].first().x(), 98.0, 1e-9);
    EXPECT_NEAR(pieces[0].first().y(), 16.0, 1e-9);
    const QPointF end = pieces[0].last();
    EXPECT_NEAR(std::hypot(end.x() - 86.0, end.y() - 16.0), 12.0, 0.05);
    // 40 % of the circle (75.4) and the tick (7.2 + 11.2).
    EXPECT_NEAR(lengthOf(mark), 0.4 * (2 * M_PI * 12 + 7.204 + 11.173), 0.3);
}

TEST(TestLoadingCheckMark, WholeFromTwoPointSixOn) {
    for (double value : {2.6, 3.0}) {
        const QPainterPath mark = TestLoadingShapes::checkMark(QSizeF(100, 30), value, 12);
        const QList<QPolygonF> pieces = mark.toSubpathPolygons();
        ASSERT_EQ(pieces.size(), 2) << value;
        // The tick ends at (cx - s/2, cy - s/3).
        EXPECT_NEAR(pieces[1].last().x(), 92.0, 1e-9) << value;
        EXPECT_NEAR(pieces[1].last().y(), 12.0, 1e-9) << value;
        EXPECT_NEAR(pieces[1][1].x(), 98.0 - 1.15 * 12, 1e-9) << value;
        EXPECT_NEAR(pieces[1][1].y(), 20.0, 1e-9) << value;
    }
    // At 2.6 the tick starts 1.6 radii left of the rightmost point.
    const QPolygonF tick = TestLoadingShapes::checkMark(QSizeF(100, 30), 2.6, 12).toSubpathPolygons()[1];
    EXPECT_NEAR(tick.first().x(), 98.0 - 1.6 * 12, 1e-9);
    EXPECT_NEAR(tick.first().y(), 16.2, 1e-9);
}

}  // namespace
}  // namespace zantaro::kit
