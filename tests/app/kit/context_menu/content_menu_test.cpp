// The context menu without a display: its height and placement on every
// window edge, where a child menu opens, and its timing (opening, readiness,
// closing on a press elsewhere, hover focus, child menus) on a manual clock,
// with one real-time run.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <string>

#include "app/kit/kit_core_app.h"
#include "app/kit/manual_scheduler.h"
#include "kit/context_menu/content_menu_geometry.h"
#include "kit/context_menu/content_menu_state.h"

namespace zantaro::kit {
namespace {

using testing::ManualScheduler;

// ---- height --------------------------------------------------------------

struct HeightCase {
    // How many entries the menu holds.
    int items;
    // The expected height in points: 37 per entry, capped at 200.
    qreal height;
    // Whether the scroll indicator shows; in these cases, from four entries on.
    bool indicator;
};

class ContentMenuHeightTest : public ::testing::TestWithParam<HeightCase> {};

// Worked from the cases: 3 entries give 3 × 37 = 111; 6 entries would give 222, which is capped at
// 200, as are 40.
TEST_P(ContentMenuHeightTest, RowsPlusTwoWhileTheyFitElseTheMaximum) {
    EXPECT_DOUBLE_EQ(contentMenuHeight(GetParam().items), GetParam().height);
    EXPECT_EQ(contentMenuShowsScrollIndicator(GetParam().items), GetParam().indicator);
}

// Test names are built from the entry count, so each case needs a distinct count.
INSTANTIATE_TEST_SUITE_P(Cases, ContentMenuHeightTest,
                         ::testing::Values(HeightCase{0, 0, false}, HeightCase{1, 37, false}, HeightCase{2, 74, false},
                                           HeightCase{3, 111, false}, HeightCase{4, 148, true},
                                           HeightCase{5, 185, true}, HeightCase{6, 200, true},
                                           HeightCase{40, 200, true}),
                         [](const auto& info) { return "Items" + std::to_string(info.param.items); });

// ---- placement -------------------------------------------------------------

struct PlacementCase {
    // Becomes the test name, so each must be unique.
    const char* name;
    // The point of the right click in window coordinates, which may lie outside the window.
    QPointF click;
    QSizeF window;
    int items;
    // The top-left corner the menu is expected to take.
    QPointF topLeft;
};

class ContentMenuPlacementTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(ContentMenuPlacementTest, StaysInsideTheWindow) {
    const PlacementCase& c = GetParam();
    // The height comes from contentMenuHeight, so these cases depend on the height table above.
    const qreal height = contentMenuHeight(c.items);
    const QPointF at = placeContentMenu(c.click, c.window, height);
    EXPECT_EQ(at, c.topLeft);
    // Inside the window whenever the window can hold the menu.
    if (c.window.width() >= 200 && c.window.height() >= height + 80) {
        EXPECT_GE(at.x(), 0);
        EXPECT_GE(at.y(), 0);
        EXPECT_LE(at.x() + 200, c.window.width());
        EXPECT_LE(at.y() + height, c.window.height() - 80);
    }
}

// Worked cases: at x 1250, 1250 + 200 > 1300, so x becomes 1300 − 200 = 1100; three entries are
// 111 high, so y is 750 − 80 − 111 = 559; six entries are 200 high, giving y 470; at x 1100 the
// menu ends exactly at 1300 and is not moved.
INSTANTIATE_TEST_SUITE_P(
    Cases, ContentMenuPlacementTest,
    ::testing::Values(PlacementCase{"AtTheClickPoint", {400, 300}, {1300, 750}, 3, {400, 300}},
                      PlacementCase{"RightEdge", {1250, 300}, {1300, 750}, 3, {1100, 300}},
                      PlacementCase{"BottomEdgeKeeps80Points", {400, 700}, {1300, 750}, 3, {400, 559}},
                      PlacementCase{"LeftEdge", {-20, 300}, {1300, 750}, 3, {0, 300}},
                      PlacementCase{"TopEdge", {400, -30}, {1300, 750}, 3, {400, 0}},
                      PlacementCase{"BottomRightCorner", {1290, 740}, {1300, 750}, 6, {1100, 470}},
                      PlacementCase{"TopLeftCorner", {-5, -5}, {1300, 750}, 6, {0, 0}},
                      PlacementCase{"ExactlyAtTheRightLimit", {1100, 300}, {1300, 750}, 1, {1100, 300}},
                      PlacementCase{"WindowSmallerThanTheMenu", {10, 10}, {150, 100}, 3, {0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// rowOrigin is the window point of the parent entry's row; the child keeps its y.
struct ChildCase {
    const char* name;
    QPointF rowOrigin;
    qreal windowWidth;
    QPointF position;
};

class ChildMenuPositionTest : public ::testing::TestWithParam<ChildCase> {};

// The child goes to the right at x + 200 when x + 400 fits the width: 900 + 400 = 1300 fits and
// gives 1100, while 901 + 400 = 1301 does not, so it goes left to 901 − 200 = 701.
TEST_P(ChildMenuPositionTest, RightOfTheParentWhenItFitsElseLeft) {
    EXPECT_EQ(childContentMenuPosition(GetParam().rowOrigin, GetParam().windowWidth), GetParam().position);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChildMenuPositionTest,
                         ::testing::Values(ChildCase{"Right", {400, 300}, 1300, {600, 300}},
                                           ChildCase{"JustFitsRight", {900, 300}, 1300, {1100, 300}},
                                           ChildCase{"Left", {901, 300}, 1300, {701, 300}},
                                           ChildCase{"LeftAtTheEdge", {1100, 420}, 1300, {900, 420}}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- timing ------------------------------------------------------------------

QVariantList entries() {
    // Three entries; the "data" values are what picks_ records, and only the third has children.
    return {
        QVariantMap{{"title", "Forward port to proxy"}, {"data", "forward"}},
        QVariantMap{{"title", "Copy IP"}, {"data", "copy"}},
        QVariantMap{{"title", "Add to favourites"},
                    {"data", "favourite"},
                    {"child", QVariantList{QVariantMap{{"title", "Work"}, {"data", "work"}},
                                           QVariantMap{{"title", "Home"}, {"data", "home"}}}}},
    };
}

// Every timer of the menu runs on the ManualScheduler, so time moves only when a test calls
// advanceMs or settle.
class ContentMenuTimingTest : public ::testing::Test {
protected:
    // kitCoreApp must exist before any QObject work; the host size matches the 1300 × 750
    // placement cases, and appear() runs before any opening.
    void SetUp() override {
        testing::kitCoreApp();
        menu_.setHostSize(QSizeF(1300, 750));
        menu_.appear();
        QObject::connect(&menu_, &ContentMenuState::selectedItem, &menu_,
                         [this](const QVariant& item, const QVariant& userData) {
                             // The lambda records the picked entry's "data" and the payload; menu_
                             // as the context object ties the connection to the menu's life.
                             picks_.push_back({item.toMap().value("data").toString(), userData.toString()});
                         });
    }

    // What a list screen does on a right click.
    void rightClick(QPointF at, const QString& row, QVariantList items = entries()) {
        // Because this press comes before setIsPresent(true), the tests can check that the opening
        // press does not close the menu.
        menu_.tapAnyWhere();  // the window reports the press first
        // Presence is cleared, then the entries, payload and position are set, and only then does
        // presence rise again.
        menu_.setIsPresent(false);
        menu_.setMenu(items);
        menu_.setUserData(row);
        menu_.setPosition(at);
        menu_.setIsPresent(true);
    }

    // At a fresh point the opening takes 200 ms, after which the menu is both drawn and ready.
    void openAndSettle(QPointF at = {400, 300}, const QString& row = "row 5") {
        rightClick(at, row);
        clock_.advanceMs(200);
        ASSERT_TRUE(menu_.isDrawn());
        ASSERT_TRUE(menu_.inited());
    }

    ManualScheduler clock_;
    // Declared after clock_, so the clock is built before the menu that uses it and destroyed
    // after it.
    ContentMenuState menu_{clock_};
    std::vector<std::pair<QString, QString>> picks_;
};

// At 199 ms the menu is present but neither drawn nor ready; both change at 200 ms. The height 111
// is three rows of 37, below the four that bring the indicator.
TEST_F(ContentMenuTimingTest, TheFirstOpeningIsDrawnAndReadyAfter200Ms) {
    rightClick({400, 300}, "row 5");
    clock_.advanceMs(199);
    EXPECT_TRUE(menu_.isPresent());
    EXPECT_FALSE(menu_.isDrawn());
    EXPECT_FALSE(menu_.inited());
    clock_.advanceMs(1);
    EXPECT_TRUE(menu_.isDrawn());
    EXPECT_TRUE(menu_.inited());
    EXPECT_EQ(menu_.location(), QPointF(400, 300));
    EXPECT_DOUBLE_EQ(menu_.menuHeight(), 111);
    EXPECT_FALSE(menu_.showsScrollIndicator());
}

// Closing takes two steps: presence and readiness drop 100 ms after the press, and drawing stops
// 100 ms after that.
TEST_F(ContentMenuTimingTest, APressElsewhereClosesAReadyMenu100MsLaterAndItFadesAfterAnother100) {
    openAndSettle();
    menu_.tapAnyWhere();
    clock_.advanceMs(99);
    EXPECT_TRUE(menu_.isPresent());
    clock_.advanceMs(1);
    EXPECT_FALSE(menu_.isPresent());
    EXPECT_FALSE(menu_.inited());
    EXPECT_TRUE(menu_.isDrawn());
    clock_.advanceMs(99);
    EXPECT_TRUE(menu_.isDrawn());
    clock_.advanceMs(1);
    EXPECT_FALSE(menu_.isDrawn());
}

// Reopening at the point it last opened takes 100 ms instead of 200.
TEST_F(ContentMenuTimingTest, ALaterOpeningAtTheSamePointTakesTheShorterDelay) {
    openAndSettle();
    menu_.tapAnyWhere();
    clock_.advanceMs(300);
    ASSERT_FALSE(menu_.isDrawn());
    rightClick({400, 300}, "row 5");
    clock_.advanceMs(99);
    EXPECT_FALSE(menu_.isDrawn());
    clock_.advanceMs(1);
    EXPECT_TRUE(menu_.isDrawn());
    EXPECT_TRUE(menu_.inited());
}

TEST_F(ContentMenuTimingTest, ThePressThatOpensTheMenuDoesNotCloseIt) {
    rightClick({400, 300}, "row 5");
    clock_.advanceMs(1000);
    EXPECT_TRUE(menu_.isPresent());
    EXPECT_TRUE(menu_.isDrawn());
}

// settle runs what is due now, so the move is seen at once; readiness returns only 200 ms after
// the move, and any child is dropped.
TEST_F(ContentMenuTimingTest, ARightClickOnAnotherRowMovesTheOpenMenuAndReadiesItAgain) {
    openAndSettle({400, 300}, "row 5");
    rightClick({600, 420}, "row 8");
    clock_.settle();
    EXPECT_EQ(menu_.location(), QPointF(600, 420));
    EXPECT_TRUE(menu_.isDrawn());
    EXPECT_FALSE(menu_.inited());
    EXPECT_FALSE(menu_.isShowChild());
    clock_.advanceMs(199);
    EXPECT_TRUE(menu_.isPresent()) << "the press on the other row must not close it";
    EXPECT_FALSE(menu_.inited());
    clock_.advanceMs(1);
    EXPECT_TRUE(menu_.inited());
    EXPECT_TRUE(menu_.isDrawn());
    EXPECT_EQ(menu_.userData(), QVariant("row 8"));
}

// A right click at the point of a menu already ready closes it, on the same 100 + 100 ms steps as
// a press elsewhere.
TEST_F(ContentMenuTimingTest, ASecondRightClickAtTheSamePointCloses) {
    openAndSettle({400, 300}, "row 5");
    rightClick({400, 300}, "row 5");
    clock_.advanceMs(100);
    EXPECT_FALSE(menu_.isPresent());
    clock_.advanceMs(100);
    EXPECT_FALSE(menu_.isDrawn());
}

// The pick is reported at once, before any time passes; entry 1 is "copy", and closing does not
// report it a second time.
TEST_F(ContentMenuTimingTest, ARowClickReportsTheEntryWithThePayloadOnceAndCloses) {
    openAndSettle({400, 300}, "row 5");
    menu_.clickRow(1);
    ASSERT_EQ(picks_.size(), 1u);
    EXPECT_EQ(picks_[0], std::make_pair(QString("copy"), QString("row 5")));
    EXPECT_FALSE(menu_.isPresent());
    clock_.advanceMs(100);
    EXPECT_FALSE(menu_.isDrawn());
    EXPECT_EQ(picks_.size(), 1u);
}

// With no entries the animation still runs but nothing is drawn, and a press elsewhere still
// closes it after 100 ms.
TEST_F(ContentMenuTimingTest, AnEmptyMenuDrawsNothingButStillFollowsPressesElsewhere) {
    rightClick({400, 300}, "row 5", {});
    clock_.advanceMs(200);
    EXPECT_TRUE(menu_.isShowAnimation());
    EXPECT_FALSE(menu_.isDrawn());
    menu_.tapAnyWhere();
    clock_.advanceMs(100);
    EXPECT_FALSE(menu_.isPresent());
}

// Entering row 1 restarts the 50 ms wait, so focus comes 49 + 1 ms after that entry; the 30 ms
// pass over row 0 ends before its wait runs out.
TEST_F(ContentMenuTimingTest, AnEntryIsFocusedOnlyAfterThePointerRestsOnIt50Ms) {
    openAndSettle();
    QSignalSpy focused(&menu_, &ContentMenuState::forcusItemChanged);
    menu_.rowHovered(0, true, {400, 300});
    clock_.advanceMs(40);
    menu_.rowHovered(0, false, {400, 300});
    menu_.rowHovered(1, true, {400, 337});
    clock_.advanceMs(49);
    EXPECT_EQ(focused.count(), 0);
    clock_.advanceMs(1);
    ASSERT_EQ(focused.count(), 1);
    EXPECT_EQ(menu_.forcusItemId(), menu_.menu().at(1).id);
    // Leaving keeps the highlight; a short pass over another row changes nothing.
    menu_.rowHovered(1, false, {400, 337});
    menu_.rowHovered(0, true, {400, 300});
    clock_.advanceMs(30);
    menu_.rowHovered(0, false, {400, 300});
    clock_.advanceMs(100);
    EXPECT_EQ(menu_.forcusItemId(), menu_.menu().at(1).id);
    EXPECT_FALSE(menu_.hoverPending());
}

// The leave event of row 0 arrives after the enter of row 1 and must not cancel row 1's wait.
TEST_F(ContentMenuTimingTest, LeavingARowAfterEnteringTheNextKeepsTheNextRowsFocusComing) {
    openAndSettle();
    menu_.rowHovered(1, true, {400, 337});
    menu_.rowHovered(0, false, {400, 300});
    clock_.advanceMs(50);
    EXPECT_EQ(menu_.forcusItemId(), menu_.menu().at(1).id);
}

// Each enter or leave of the list or a row emits forcus once: true, true, then false for leaving
// the list.
TEST_F(ContentMenuTimingTest, EnteringARowOrTheListTellsTheFocusAction) {
    openAndSettle();
    QSignalSpy forcus(&menu_, &ContentMenuState::forcus);
    menu_.listHovered(true);
    menu_.rowHovered(0, true, {400, 300});
    menu_.listHovered(false);
    ASSERT_EQ(forcus.count(), 3);
    EXPECT_EQ(forcus.at(0).at(0), true);
    EXPECT_EQ(forcus.at(1).at(0), true);
    EXPECT_EQ(forcus.at(2).at(0), false);
}

// The menu at (400, 300); its third entry has two children.
class ChildMenuTest : public ContentMenuTimingTest {
protected:
    // The host size is set before opening, because the child's side depends on it; y 374 is row 2,
    // at 300 + 2 × 37. Resting 50 ms on the entry with children opens them, and the child state
    // shares the clock.
    void openChild(QSizeF window = {1300, 750}, QPointF rowOrigin = {400, 374}) {
        menu_.setHostSize(window);
        openAndSettle();
        menu_.rowHovered(2, true, rowOrigin);
        clock_.advanceMs(50);
        ASSERT_TRUE(menu_.isShowChild());
        ASSERT_TRUE(menu_.childPresent());
        child_ = std::make_unique<ContentMenuState>(clock_);
        child_->setParentMenu(&menu_);
        child_->appear();
    }

    std::unique_ptr<ContentMenuState> child_;
};

// Position 600 is 400 + 200; the child is drawn without any time passing and takes the parent's
// payload.
TEST_F(ChildMenuTest, OpensBesideTheRowWithTheEntrysChildrenAtOnce) {
    openChild();
    EXPECT_TRUE(child_->isPresent());
    EXPECT_TRUE(child_->isDrawn());
    ASSERT_EQ(child_->menu().size(), 2);
    EXPECT_EQ(child_->menu().at(0).title, "Work");
    EXPECT_EQ(child_->location(), QPointF(600, 374));
    EXPECT_EQ(child_->userData(), QVariant("row 5"));
}

// In a 700-wide window, 450 + 400 = 850 does not fit, so the child opens at 450 − 200 = 250.
TEST_F(ChildMenuTest, OpensOnTheLeftWhenTheRightHasNoRoom) {
    openChild({700, 750}, {450, 374});
    EXPECT_EQ(child_->location(), QPointF(250, 374));
}

// picks_ is connected only to the parent, so the child's pick of "home" travels through it with
// "row 5"; both menus close before any time passes.
TEST_F(ChildMenuTest, AChildPickReachesTheHostWithItsPayloadAndClosesBoth) {
    openChild();
    child_->clickRow(1);
    ASSERT_EQ(picks_.size(), 1u);
    EXPECT_EQ(picks_[0], std::make_pair(QString("home"), QString("row 5")));
    EXPECT_FALSE(menu_.isPresent());
    EXPECT_FALSE(menu_.isShowChild());
    EXPECT_FALSE(child_->isPresent());
    clock_.advanceMs(200);
    EXPECT_FALSE(menu_.isDrawn());
}

// An entry with children is no pick: its click opens them (at once, no
// rest needed) and leaves the menu open; a click on it again keeps them.
TEST_F(ChildMenuTest, ClickingTheParentEntryOpensItsChildrenAndPicksNothing) {
    menu_.setHostSize({1300, 750});
    openAndSettle();
    menu_.clickRow(2, {400, 374});
    EXPECT_TRUE(picks_.empty());
    EXPECT_TRUE(menu_.isPresent());
    EXPECT_TRUE(menu_.isShowChild());
    EXPECT_TRUE(menu_.childPresent());
    EXPECT_EQ(menu_.childPosition(), QPointF(600, 374));
    // childGeneration counts fresh starts of the child, so an unchanged value shows the second
    // click reused it.
    const int generation = menu_.childGeneration();
    menu_.clickRow(2, {400, 374});
    EXPECT_EQ(menu_.childGeneration(), generation) << "the same entry's children started afresh";
    clock_.advanceMs(300);
    EXPECT_TRUE(picks_.empty());
    EXPECT_TRUE(menu_.isDrawn());
}

// A closed menu keeps no child, not even a hidden one: a new payload (the
// row refreshed while the menu is closed) makes none afresh, and the menu
// opens again without one until an entry is focused.
TEST_F(ChildMenuTest, AClosedMenuKeepsNoChildWhateverItsPayload) {
    // Both ways of closing run through the same checks, one after the other, on the same fixture.
    for (const bool picked : {true, false}) {
        SCOPED_TRACE(picked ? "closed by a pick in the child" : "closed by Escape");
        openChild();
        if (picked) {
            child_->clickRow(0);
        } else {
            menu_.cancel();
        }
        // The child's absence and the cleared focus are checked only after commitChanges.
        menu_.commitChanges();
        EXPECT_FALSE(menu_.childPresent()) << "the closed menu keeps its child";
        EXPECT_TRUE(menu_.forcusItemId().isEmpty());
        QSignalSpy made(&menu_, &ContentMenuState::childPresentChanged);
        menu_.setUserData(QStringLiteral("row 5, refreshed"));
        menu_.setUserData(QStringLiteral("row 5, refreshed again"));
        EXPECT_FALSE(menu_.childPresent());
        EXPECT_EQ(made.count(), 0);

        // Reopened straight through presence, without a right click or a hovered entry.
        menu_.setIsPresent(true);
        menu_.commitChanges();
        clock_.advanceMs(300);
        EXPECT_TRUE(menu_.isDrawn());
        EXPECT_FALSE(menu_.childPresent()) << "the menu opened again with a child";
        menu_.cancel();
        clock_.advanceMs(300);
        // The old child state goes before the next round's openChild makes a new one.
        child_.reset();
    }
}

TEST_F(ChildMenuTest, CancelClosesTheMenuAndItsChildWithoutAPick) {
    openChild();
    menu_.cancel();
    EXPECT_TRUE(picks_.empty());
    EXPECT_FALSE(menu_.isPresent());
    EXPECT_FALSE(menu_.isShowChild());
    EXPECT_FALSE(child_->isPresent());
    clock_.advanceMs(200);
    EXPECT_FALSE(menu_.isDrawn());
}

// isForcusChild follows the pointer in the child's list; a right click at another point closes the
// child once the clock settles.
TEST_F(ChildMenuTest, ThePointerInTheChildKeepsItPresentAndMovingTheMenuClosesIt) {
    openChild();
    child_->listHovered(true);
    EXPECT_TRUE(menu_.isForcusChild());
    child_->listHovered(false);
    EXPECT_FALSE(menu_.isForcusChild());
    rightClick({500, 200}, "row 6");
    clock_.settle();
    EXPECT_FALSE(menu_.isShowChild());
    EXPECT_FALSE(child_->isPresent());
}

TEST_F(ChildMenuTest, AMenuOpenedAgainStartsWithItsChildClosed) {
    openChild();
    menu_.tapAnyWhere();
    clock_.advanceMs(300);
    ASSERT_FALSE(menu_.isDrawn());
    EXPECT_FALSE(menu_.isShowChild());
    EXPECT_FALSE(child_->isPresent());
    // The same row at the same point: nothing moved, and still no child.
    rightClick({400, 300}, "row 5");
    // 100 ms is the shorter delay for reopening at the same point.
    clock_.advanceMs(100);
    EXPECT_TRUE(menu_.isDrawn());
    EXPECT_FALSE(menu_.isShowChild());
    // Another row: its menu starts without a child at once.
    menu_.rowHovered(2, true, {400, 374});
    clock_.advanceMs(50);
    ASSERT_TRUE(menu_.isShowChild());
    // A new payload drops the child at once, before any time passes.
    menu_.setUserData(QStringLiteral("row 9"));
    EXPECT_FALSE(menu_.isShowChild());
}

// The press reaches both states, and either one reporting it closes the pair.
TEST_F(ChildMenuTest, APressElsewhereClosesTheMenuAndItsChild) {
    openChild();
    menu_.tapAnyWhere();
    child_->tapAnyWhere();
    clock_.advanceMs(100);
    EXPECT_FALSE(menu_.isPresent());
    clock_.advanceMs(100);
    EXPECT_FALSE(menu_.isDrawn());
}

// ---- real time -------------------------------------------------------------

TEST(ContentMenuRealTimeTest, OpeningHoverFocusAndThePressElsewhereFollowTheClock) {
    // Here the main loop is the scheduler; the lower bounds of 195, 45 and 95 ms leave room for
    // timer jitter below the 200, 50 and 100 ms delays, and qWaitFor runs the event loop while it
    // waits for up to 2 s.
    testing::kitCoreApp();
    ContentMenuState menu(KitScheduler::mainLoop());
    menu.setHostSize(QSizeF(1300, 750));
    menu.appear();
    QElapsedTimer clock;
    clock.start();
    // Opened directly, with no press before it, so the first-opening delay applies.
    menu.setMenu(entries());
    menu.setPosition({300, 200});
    menu.setIsPresent(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu.inited(); }, 2000));
    EXPECT_GE(clock.elapsed(), 195);
    EXPECT_TRUE(menu.isDrawn());

    clock.restart();
    menu.rowHovered(1, true, {300, 237});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !menu.forcusItemId().isEmpty(); }, 2000));
    EXPECT_GE(clock.elapsed(), 45);

    clock.restart();
    menu.tapAnyWhere();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !menu.isPresent(); }, 2000));
    EXPECT_GE(clock.elapsed(), 95);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !menu.isDrawn(); }, 2000));
}

}  // namespace
}  // namespace zantaro::kit
