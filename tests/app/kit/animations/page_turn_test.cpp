// The carousel's page-turn rules: at most one page per release, wrap-around
// at both ends, the drag limits, and no turn without a width.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kit/animations/page_turn.h"

namespace zantaro::kit {
namespace {

// Not-a-number and infinity feed both `target` and `predictedEnd`, so that a number with no value
// never names a page or carries a flick.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One release: the page it starts on, the last page's index, where the drag is predicted to end,
// the page width, and the page it should land on.
struct TurnCase {
    const char* name;
    int index;
    int maxIndex;
    double predictedEnd;  // horizontal, positive to the right
    double width;
    int expected;
};

class PageTurnTarget : public ::testing::TestWithParam<TurnCase> {};

// Each case goes straight into `PageTurn::target`; the case name is printed only when the page
// differs.
TEST_P(PageTurnTarget, LandsOnTheExpectedPage) {
    const TurnCase& c = GetParam();
    EXPECT_EQ(PageTurn::target(c.index, c.maxIndex, c.predictedEnd, c.width), c.expected) << c.name;
}

// The cases pin the edges rather than a formula: -150 from page 0 turns to 1, +150 from page 1
// stays, yet +150 from page 0 wraps to 2; any flick, however long, moves one page, and -1e300 from
// page 1 still ends on 2. The name generator uses the index, so test names stay valid identifiers.
INSTANTIATE_TEST_SUITE_P(Releases, PageTurnTarget,
                         ::testing::Values(
                             // Three pages, 300 wide.
                             TurnCase{"a short drag left stays", 0, 2, -149.0, 300.0, 0},
                             TurnCase{"half a page left turns on", 0, 2, -150.0, 300.0, 1},
                             TurnCase{"past half a page right from the middle turns back", 1, 2, 151.0, 300.0, 0},
                             // Halves round away from zero, so exactly half a page back is not enough.
                             TurnCase{"exactly half a page right from the middle stays", 1, 2, 150.0, 300.0, 1},
                             TurnCase{"exactly half a page right from the first page wraps", 0, 2, 150.0, 300.0, 2},
                             TurnCase{"right from the first page wraps to the last", 0, 2, 200.0, 300.0, 2},
                             TurnCase{"left from the last page wraps to the first", 2, 2, -200.0, 300.0, 0},
                             TurnCase{"a long fast flick left turns one page", 0, 2, -5000.0, 300.0, 1},
                             TurnCase{"a long fast flick right turns one page", 2, 2, 5000.0, 300.0, 1},
                             TurnCase{"an absurd flick still turns one page", 1, 2, -1e300, 300.0, 2},
                             TurnCase{"no movement stays", 1, 2, 0.0, 300.0, 1},
                             // One page.
                             TurnCase{"one page: left ends on it", 0, 0, -250.0, 300.0, 0},
                             TurnCase{"one page: right ends on it", 0, 0, 250.0, 300.0, 0},
                             // No width or no number: no page is named, the page stays.
                             TurnCase{"zero width", 1, 2, -150.0, 0.0, 1},
                             TurnCase{"zero width without movement", 1, 2, 0.0, 0.0, 1},
                             TurnCase{"negative width", 1, 2, -150.0, -300.0, 1},
                             TurnCase{"a width that is not a number", 1, 2, -150.0, kNaN, 1},
                             TurnCase{"a translation that is not a number", 1, 2, kNaN, 300.0, 1},
                             TurnCase{"an infinite translation", 1, 2, -kInf, 300.0, 1}),
                         [](const auto& info) { return std::to_string(info.index); });

// One drag: the finger's horizontal movement, the page it started on, the last page's index, and
// where the row of pages should be drawn.
struct DragCase {
    const char* name;
    double translation;
    int index;
    int maxIndex;
    double x;
};

class PageTurnDrag : public ::testing::TestWithParam<DragCase> {};

// `dragOffset` joins the finger's movement to the page's resting place, and `dragX` keeps the
// result between the first page (0) and the last (-maxIndex × 300). For example, page 1 rests at
// -300, so a -120 drag draws the row at -420.
TEST_P(PageTurnDrag, TheRowFollowsWithinTheFirstAndLastPage) {
    const DragCase& c = GetParam();
    const double offset = PageTurn::dragOffset(c.translation, c.index, 300.0);
    EXPECT_DOUBLE_EQ(PageTurn::dragX(offset, c.maxIndex, 300.0), c.x) << c.name;
}

// At the last page of three, the row rests at -600; another -80 would reach -680, but it stops at
// -600. With one page, both limits are 0, so nothing moves.
INSTANTIATE_TEST_SUITE_P(Drags, PageTurnDrag,
                         ::testing::Values(DragCase{"follows the finger", -120.0, 1, 2, -420.0},
                                           DragCase{"stops at the first page", 80.0, 0, 2, 0.0},
                                           DragCase{"stops at the last page", -80.0, 2, 2, -600.0},
                                           DragCase{"one page does not move", -50.0, 0, 0, 0.0}),
                         [](const auto& info) { return std::to_string(info.index); });

// Each page rests at minus its index times the width: page 2 of a 300-wide row sits at -600.
TEST(PageTurnRest, EachPageSitsOneWidthFurtherLeft) {
    EXPECT_DOUBLE_EQ(PageTurn::restX(0, 300.0), 0.0);
    EXPECT_DOUBLE_EQ(PageTurn::restX(2, 300.0), -600.0);
}

// The release speed adds speed × `kFlickCarrySeconds` to the drag; a zero, not-a-number or
// infinite speed leaves the drag as it was. The last check holds only while the carried
// 600-per-second flick brings a 40-point drag past half a page.
TEST(PageTurnFlick, AReleaseSpeedCarriesTheDragOnAndNonsenseSpeedDoesNot) {
    EXPECT_DOUBLE_EQ(PageTurn::predictedEnd(-40.0, 0.0), -40.0);
    EXPECT_DOUBLE_EQ(PageTurn::predictedEnd(-40.0, -1000.0), -40.0 - 1000.0 * PageTurn::kFlickCarrySeconds);
    EXPECT_DOUBLE_EQ(PageTurn::predictedEnd(-40.0, kNaN), -40.0);
    EXPECT_DOUBLE_EQ(PageTurn::predictedEnd(-40.0, kInf), -40.0);
    // A quick 40-point flick on a 300-wide page turns it.
    EXPECT_EQ(PageTurn::target(0, 2, PageTurn::predictedEnd(-40.0, -600.0), 300.0), 1);
}

}  // namespace
}  // namespace zantaro::kit
