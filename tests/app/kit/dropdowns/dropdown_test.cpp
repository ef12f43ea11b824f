// The dropdown menus without a display: the search filter, the element
// equality, the overlay's open/switch/close state machine on a manual clock,
// the anchors' picks and focus, the keyboard's highlight, and one real-time
// run of each delay.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/kit/kit_core_app.h"
#include "app/kit/manual_scheduler.h"
#include "kit/base/kit_console.h"
#include "kit/dropdowns/drop_down_item_model.h"
#include "kit/dropdowns/dropdown_anchor.h"
#include "kit/dropdowns/dropdown_menu_view_model.h"
#include "kit/dropdowns/dropdown_overlay_state.h"

namespace zantaro::kit {
namespace {

using testing::ManualScheduler;

// Ids follow the order given, row-0, row-1 and so on, and each row's value equals its title, which
// the highlight and chosen-value tests rely on.
DropDownItemList rows(std::initializer_list<const char*> titles) {
    DropDownItemList list;
    int n = 0;
    for (const char* title : titles) {
        const QString text = QString::fromUtf8(title);
        list.append({QStringLiteral("row-%1").arg(n++), text, text});
    }
    return list;
}

QStringList titles(const DropDownItemList& list) {
    QStringList out;
    for (const DropDownItemModel& item : list) out << item.title;
    return out;
}

// ---- search filter -------------------------------------------------------

struct FilterCase {
    const char* name;
    // nullopt means no search at all, unlike an empty string; both keep every row.
    std::optional<QString> search;
    QStringList kept;
};

class DropdownFilterTest : public ::testing::TestWithParam<FilterCase> {};

// The titles include a leading space and capitals outside ASCII so that both the untrimmed match
// and Unicode lowercasing are exercised.
TEST_P(DropdownFilterTest, KeepsRowsWhoseLowercaseTitleContainsTheLowercaseSearch) {
    const DropDownItemList items = rows({"Abc", "cAB", "xyz", " ab", "Đà Nẵng", "ÉCOLE"});
    // With "AB", the search lowercases to "ab", which is in "abc", "cab" and " ab" but not "xyz";
    // kept rows stay in their given order.
    EXPECT_EQ(titles(filterDropDownItems(items, GetParam().search)), GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DropdownFilterTest,
    ::testing::Values(FilterCase{"NoSearchText", std::nullopt, {"Abc", "cAB", "xyz", " ab", "Đà Nẵng", "ÉCOLE"}},
                      FilterCase{"EmptySearchText", QString(), {"Abc", "cAB", "xyz", " ab", "Đà Nẵng", "ÉCOLE"}},
                      FilterCase{"AnyCase", QStringLiteral("ab"), {"Abc", "cAB", " ab"}},
                      FilterCase{"UpperSearch", QStringLiteral("AB"), {"Abc", "cAB", " ab"}},
                      FilterCase{"LeadingSpaceIsMatchedNotTrimmed", QStringLiteral(" a"), {" ab"}},
                      FilterCase{"NonAsciiLowercasing", QStringLiteral("đà"), {"Đà Nẵng"}},
                      FilterCase{"AccentedCapitals", QStringLiteral("éc"), {"ÉCOLE"}},
                      FilterCase{"NothingMatches", QStringLiteral("qq"), {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- records -------------------------------------------------------------

TEST(DropdownRecordsTest, ElementsAreEqualByAnchorIdAndHorizontalCentre) {
    // Fields in order: anchor id, the anchor's frame, its rows, the list's maximum height and the
    // chosen value. The base's horizontal centre is 100 + 180 / 2 = 190.
    const DropDownElement base{"A", QRectF(100, 50, 180, 35), rows({"x"}), 160, QStringLiteral("x")};
    DropDownElement taller = base;
    // x 100 and width 180 keep the centre at 190, so height, rows, height limit and chosen value
    // all differ and it still compares equal.
    taller.selectedFrame = QRectF(100, 20, 180, 90);
    taller.items = rows({"y", "z"});
    taller.maxHeight = 100;
    taller.itemSeleted = QStringLiteral("y");
    EXPECT_EQ(base, taller);
    DropDownElement sameCentreWider = base;
    // Shifted left by 10 and widened by 20: the centre is still 90 + 100 = 190.
    sameCentreWider.selectedFrame = QRectF(90, 50, 200, 35);
    EXPECT_EQ(base, sameCentreWider);
    DropDownElement moved = base;
    // Same left edge but width 200 puts the centre at 200, so it is unequal.
    moved.selectedFrame = QRectF(100, 50, 200, 35);
    EXPECT_NE(base, moved);
    DropDownElement other = base;
    other.id = "B";
    EXPECT_NE(base, other);
}

TEST(DropdownRecordsTest, RowsAreEqualByIdAndConvertFromQmlObjects) {
    // Rows compare by id alone: title and value differ here.
    EXPECT_EQ((DropDownItemModel{"1", "a", 1}), (DropDownItemModel{"1", "b", 2}));
    EXPECT_NE((DropDownItemModel{"1", "a", 1}), (DropDownItemModel{"2", "a", 1}));
    // A map without an id still yields a non-empty id, and converting back and forth keeps it.
    const DropDownItemModel made = DropDownItemModel::fromVariant(QVariantMap{{"title", "Texas"}, {"value", "TX"}});
    EXPECT_FALSE(made.id.isEmpty());
    EXPECT_EQ(made.title, "Texas");
    EXPECT_EQ(made.value, QVariant("TX"));
    EXPECT_EQ(DropDownItemModel::fromVariant(made.toVariant()).id, made.id);
}

TEST(DropdownRecordsTest, ARowIsSelectedWhenItsValueEqualsTheChosenValue) {
    const DropDownItemModel second{"2", "Dallas", QStringLiteral("dallas-2")};
    EXPECT_TRUE(isDropDownRowSelected(second, QStringLiteral("dallas-2")));
    // Same title, other value: not selected.
    EXPECT_FALSE(isDropDownRowSelected({"3", "Dallas", QStringLiteral("dallas-3")}, QStringLiteral("dallas-2")));
    // An invalid chosen value selects no row.
    EXPECT_FALSE(isDropDownRowSelected(second, QVariant()));
}

// Standard output with the time each line starts with taken off; a line
// without one stays as it is, and so differs from what is expected.
std::string untimed(const std::string& out) {
    // Matches a stamp of digits shaped as year/month/day hour:minute:second plus one space, at the
    // start of the output or after a newline; the replacement keeps the newline it captured.
    static const std::regex time(R"((^|\n)\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )");
    return std::regex_replace(out, time, "$1");
}

// A trace for whoever debugs the application: nothing otherwise.
TEST(DropdownRecordsTest, EveryAssignmentOfTheFocusFlagPrintsADebugLine) {
    DropdownMenuViewModel model(nullptr);
    // With debug lines off, even a real assignment prints nothing.
    kit::KitConsole::setDebugLinesWanted(false);
    ::testing::internal::CaptureStdout();
    model.setIsForcus(true);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

    kit::KitConsole::setDebugLinesWanted(true);
    ::testing::internal::CaptureStdout();
    model.setIsForcus(true);
    // Repeating true prints again: a line is printed per assignment, not per change.
    model.setIsForcus(true);
    model.setIsForcus(false);
    EXPECT_EQ(untimed(::testing::internal::GetCapturedStdout()),
              "set is Forcus true\nset is Forcus true\nset is Forcus false\n");
    // Switched off again so later tests' output carries no trace lines.
    kit::KitConsole::setDebugLinesWanted(false);
}

// ---- the overlay's state machine ------------------------------------------

// Three anchors in a row: A and B are menus, S is a searchable field.
class DropdownOverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::kitCoreApp();
        // Anchors sit 200 points apart on one row, 180 wide and 35 tall; only S takes typed text.
        setUpAnchor(a_, "A", QRectF(100, 50, 180, 35), false);
        setUpAnchor(b_, "B", QRectF(300, 50, 180, 35), false);
        setUpAnchor(s_, "S", QRectF(500, 50, 180, 35), true);
        for (DropDownAnchor* anchor : {&a_, &b_, &s_}) {
            // Each pick is recorded as the receiving anchor's id with the row's title, so tests
            // can tell which anchor got which row.
            QObject::connect(anchor, &DropDownAnchor::selectedItem, anchor, [this, anchor](const QVariant& item) {
                picks_.push_back({anchor->anchorId(), item.toMap().value("title").toString()});
            });
        }
    }

    void setUpAnchor(DropDownAnchor& anchor, const char* id, QRectF frame, bool searchable) {
        anchor.setAnchorId(QString::fromLatin1(id));
        anchor.setSearchable(searchable);
        anchor.setItemList(rows({"Abc", "cAB", "xyz"}));
        anchor.setMaxHeight(160);
        anchor.appear(frame);
    }

    // Any name other than A or B, not only S, maps to the searchable anchor.
    DropDownAnchor& anchor(const std::string& name) { return name == "A" ? a_ : name == "B" ? b_ : s_; }

    // One step a line: "click A", "hover A", "leave A", "hover list",
    // "leave list", "tap", "wait 100", "pick 1", "widen A", "taller A", and
    // the keys "down A", "up A", "return A".
    void run(const std::vector<std::string>& steps) {
        for (const std::string& line : steps) {
            // Each step splits on whitespace into a verb and an optional argument; a one-word step
            // such as tap leaves arg empty.
            std::istringstream in(line);
            std::string verb, arg;
            in >> verb >> arg;
            if (verb == "click") {
                anchor(arg).click();
            } else if (verb == "down" || verb == "up") {
                anchor(arg).keyStep(verb == "down" ? 1 : -1);
            } else if (verb == "return") {
                anchor(arg).keyPress();
            } else if (verb == "hover" && arg == "list") {
                // Checked ahead of the plain hover branch, which would otherwise send "list" to S
                // through anchor().
                overlay_.setHover(true);
            } else if (verb == "leave" && arg == "list") {
                overlay_.setHover(false);
            } else if (verb == "hover") {
                anchor(arg).hover(true);
            } else if (verb == "leave") {
                anchor(arg).hover(false);
            } else if (verb == "tap") {
                overlay_.tapAnyWhere();
            } else if (verb == "wait") {
                // Time moves only on wait steps, so boundaries such as 99 against 100 ms are
                // exact.
                clock_.advanceMs(std::stoi(arg));
            } else if (verb == "pick") {
                overlay_.pick(std::stoi(arg));
            } else if (verb == "widen") {
                // Widening by 40 moves the horizontal centre by 20, which the overlay measures;
                // growing taller leaves the centre where it was.
                QRectF frame = anchor(arg).location();
                frame.setWidth(frame.width() + 40);
                anchor(arg).resize(frame);
            } else if (verb == "taller") {
                QRectF frame = anchor(arg).location();
                frame.setHeight(frame.height() + 20);
                anchor(arg).resize(frame);
            } else {
                // FAIL returns from run, so the steps after an unknown one are skipped.
                FAIL() << "unknown step " << line;
            }
        }
    }

    // "-" stands for none, as in OverlayCase.
    std::string selection() const { return model_.hasSelection() ? model_.selectionId().toStdString() : "-"; }
    std::string current() const { return overlay_.hasCurrent() ? overlay_.currentId().toStdString() : "-"; }

    // Declared before the overlay and the anchors that take them, so they are built first and
    // destroyed last.
    DropdownMenuViewModel model_{nullptr};
    ManualScheduler clock_;
    DropdownOverlayState overlay_{model_, clock_};
    DropDownAnchor a_{model_};
    DropDownAnchor b_{model_};
    DropDownAnchor s_{model_};
    std::vector<std::pair<QString, QString>> picks_;
};

struct OverlayCase {
    const char* name;
    std::vector<std::string> steps;
    // "-" for none.
    const char* selection;
    // The overlay's current id: the anchor whose list column is laid out, which can lag the
    // selection by one step.
    const char* current;
    bool shown;
    bool inited;
};

class DropdownOverlayCases : public DropdownOverlayTest, public ::testing::WithParamInterface<OverlayCase> {};

// Read with the cases below: a requested list shows 100 ms later, a press elsewhere clears the
// selection after 150 ms, and by 250 ms the column is gone too, so waiting 149 keeps all, 150
// clears the selection, and 250 clears current as well.
TEST_P(DropdownOverlayCases, EndsInTheExpectedState) {
    const OverlayCase& c = GetParam();
    run(c.steps);
    EXPECT_EQ(selection(), c.selection);
    EXPECT_EQ(current(), c.current);
    EXPECT_EQ(overlay_.listShown(), c.shown);
    EXPECT_EQ(overlay_.inited(), c.inited);
}

// A real press on an anchor reaches the window first ("tap") and the anchor
// second ("click"); the pointer is on the anchor ("hover") before it.
INSTANTIATE_TEST_SUITE_P(
    Cases, DropdownOverlayCases,
    ::testing::Values(
        OverlayCase{"OpeningHidesUntilTheStep", {"hover A", "tap", "click A", "wait 99"}, "A", "-", false, false},
        OverlayCase{"OpensAfterOneStep", {"hover A", "tap", "click A", "wait 100"}, "A", "A", true, true},
        OverlayCase{"TheOpeningPressDoesNotClose", {"hover A", "tap", "click A", "wait 500"}, "A", "A", true, true},
        OverlayCase{"PressElsewhereWaitsBeforeClosing",
                    {"hover A", "click A", "wait 100", "leave A", "tap", "wait 149"},
                    "A",
                    "A",
                    true,
                    true},
        OverlayCase{"PressElsewhereClosesAfterTheRequestDelay",
                    {"hover A", "click A", "wait 100", "leave A", "tap", "wait 150"},
                    "-",
                    "A",
                    false,
                    false},
        OverlayCase{"ClosedOneStepAfterThat",
                    {"hover A", "click A", "wait 100", "leave A", "tap", "wait 250"},
                    "-",
                    "-",
                    false,
                    false},
        OverlayCase{"PressWhileThePointerRestsOnTheOpenAnchorKeepsIt",
                    {"hover A", "click A", "wait 100", "tap", "wait 300"},
                    "A",
                    "A",
                    true,
                    true},
        OverlayCase{"PressOnTheListNeverCloses",
                    {"hover A", "click A", "wait 100", "leave A", "hover list", "tap", "wait 300"},
                    "A",
                    "A",
                    true,
                    true},
        OverlayCase{"PointerReachingTheListBeforeTheRequestFiresKeepsItOpen",
                    {"hover A", "click A", "wait 100", "leave A", "tap", "hover list", "wait 300"},
                    "A",
                    "A",
                    true,
                    true},
        OverlayCase{"PressWhileAnOpenIsPendingDoesNothing",
                    {"hover A", "click A", "leave A", "wait 50", "tap", "wait 50"},
                    "A",
                    "A",
                    true,
                    true},
        OverlayCase{
            "ClickingTheOpenMenuAnchorCloses", {"hover A", "click A", "wait 100", "click A"}, "-", "A", false, false},
        OverlayCase{"AndTheColumnGoesOneStepLater",
                    {"hover A", "click A", "wait 100", "click A", "wait 100"},
                    "-",
                    "-",
                    false,
                    false},
        OverlayCase{"AnotherAnchorSwitchesAfterOneStep",
                    {"hover A", "click A", "wait 100", "leave A", "hover B", "tap", "click B"},
                    "B",
                    "A",
                    false,
                    false},
        OverlayCase{"TheSwitchedListShows",
                    {"hover A", "click A", "wait 100", "leave A", "hover B", "tap", "click B", "wait 100"},
                    "B",
                    "B",
                    true,
                    true},
        OverlayCase{"ASwitchDropsAPendingCloseRequest",
                    {"hover A", "click A", "wait 100", "leave A", "tap", "hover B", "click B", "wait 300"},
                    "B",
                    "B",
                    true,
                    true},
        OverlayCase{"ClickingTheOpenSearchableFieldKeepsItOpen",
                    {"hover S", "click S", "wait 100", "click S", "wait 300"},
                    "S",
                    "S",
                    true,
                    true},
        OverlayCase{
            "ATallerAnchorLeavesTheListAsItIs", {"hover A", "click A", "wait 100", "taller A"}, "A", "A", true, true},
        OverlayCase{
            "AWiderAnchorMovesTheListAtOnce", {"hover A", "click A", "wait 100", "widen A"}, "A", "A", true, true},
        OverlayCase{"PickingARowClosesTheMenu",
                    {"hover A", "click A", "wait 100", "hover list", "pick 1"},
                    "-",
                    "A",
                    false,
                    false},
        // Double click from the closed state: nothing stays on screen.
        OverlayCase{"OpenAndCloseWithinOneStepShowsNothing",
                    {"hover A", "click A", "click A", "wait 300"},
                    "-",
                    "-",
                    false,
                    false},
        // Back to the list on screen during a switch away from it: it shows again.
        OverlayCase{"SwitchAndBackWithinOneStep",
                    {"hover A", "click A", "wait 100", "leave A", "click B", "click A", "wait 100"},
                    "A",
                    "A",
                    true,
                    true},
        OverlayCase{"CloseAndReopenWithinOneStep",
                    {"hover A", "click A", "wait 100", "click A", "click A", "wait 100"},
                    "A",
                    "A",
                    true,
                    true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DropdownOverlayTest, TheColumnSitsOnePointBelowTheAnchorAsWideAsItAndMaxHeightTall) {
    run({"hover A", "click A", "wait 100"});
    // y is the anchor's bottom 50 + 35 plus one, 86; x and width come from the anchor, height from
    // setMaxHeight(160).
    EXPECT_EQ(overlay_.columnFrame(), QRectF(100, 86, 180, 160));
    run({"widen A"});
    // Widening by 40 gives 220 and moves the centre, so the frame is measured again at once.
    EXPECT_EQ(overlay_.columnFrame(), QRectF(100, 86, 220, 160));
    // A taller anchor keeps the centre: the list stays where it was measured.
    run({"taller A"});
    // Measured again, the height 55 would put y at 106; it stays 86.
    EXPECT_EQ(overlay_.columnFrame(), QRectF(100, 86, 220, 160));
    // Moving without resizing is not measured either.
    a_.measure(QRectF(400, 300, 220, 55));
    EXPECT_EQ(overlay_.columnFrame(), QRectF(100, 86, 220, 160));
}

TEST_F(DropdownOverlayTest, APickReachesTheOwningAnchorOnceAndThenCloses) {
    // pick 1 is the second shown row, cAB.
    run({"hover A", "click A", "wait 100", "leave A", "hover list", "pick 1"});
    ASSERT_EQ(picks_.size(), 1u);
    EXPECT_EQ(picks_[0], std::make_pair(QString("A"), QString("cAB")));
    EXPECT_FALSE(model_.selectedItem().has_value());
    EXPECT_FALSE(model_.hasSelection());
    // The same row again later is a new pick.
    run({"wait 100", "hover A", "click A", "wait 100", "leave A", "hover list", "pick 1"});
    ASSERT_EQ(picks_.size(), 2u);
    EXPECT_EQ(picks_[1], std::make_pair(QString("A"), QString("cAB")));
}

TEST_F(DropdownOverlayTest, APickWhileNoMenuIsOpenReachesNobody) {
    // Setting the model's item with no menu open must reach no anchor.
    model_.setSelectedItem(DropDownItemModel{"x", "x", "x"});
    EXPECT_TRUE(picks_.empty());
    run({"pick 0"});  // no list on screen: no row to pick
    EXPECT_TRUE(picks_.empty());
}

TEST_F(DropdownOverlayTest, OnlyTheOpenAnchorIsFocused) {
    QSignalSpy aFocus(&a_, &DropDownAnchor::isForcusChanged);
    run({"hover A", "click A"});
    EXPECT_TRUE(a_.isForcus());
    EXPECT_FALSE(b_.isForcus());
    // A switch as a real press makes it: leave A, point at B, the press reaches the window, then
    // B.
    run({"wait 100", "leave A", "hover B", "tap", "click B"});
    EXPECT_FALSE(a_.isForcus());
    EXPECT_TRUE(b_.isForcus());
    // A's focus goes true when it opens and false when B takes over, hence two signals.
    EXPECT_EQ(aFocus.count(), 2);
}

TEST_F(DropdownOverlayTest, TheRowsShownAreFilteredByTheOpenFieldsText) {
    run({"hover S", "click S", "wait 100"});
    EXPECT_TRUE(s_.textFocused());
    EXPECT_EQ(overlay_.rows()->count(), 3);
    // "AB" lowercased matches abc and cab but not xyz, leaving two rows.
    s_.setText(QStringLiteral("AB"));
    EXPECT_EQ(model_.searchText(), std::optional<QString>("AB"));
    ASSERT_EQ(overlay_.rows()->count(), 2);
    EXPECT_EQ(titles(overlay_.rows()->rows()), QStringList({"Abc", "cAB"}));
    // Picking the first shown row picks "Abc" even though the filter moved it.
    run({"leave S", "hover list", "pick 0"});
    ASSERT_EQ(picks_.size(), 1u);
    EXPECT_EQ(picks_[0], std::make_pair(QString("S"), QString("Abc")));
    EXPECT_FALSE(s_.textFocused());
    // Opened again, the field and the list start without a search.
    run({"wait 100", "hover S", "click S", "wait 100"});
    EXPECT_EQ(s_.text(), QString());
    EXPECT_EQ(overlay_.rows()->count(), 3);
}

TEST_F(DropdownOverlayTest, AnotherFieldsTextDoesNotFilterTheOpenMenu) {
    run({"hover A", "click A", "wait 100"});
    // Only the open anchor's text filters; S is closed here, so all three rows stay.
    s_.setText(QStringLiteral("xyz"));
    EXPECT_EQ(overlay_.rows()->count(), 3);
}

TEST_F(DropdownOverlayTest, TheChosenValueMarksItsRow) {
    // Values equal titles in these rows, so cAB marks row 1.
    a_.setItemSeleted(QStringLiteral("cAB"));
    run({"hover A", "click A", "wait 100"});
    DropDownRowsModel* shown = overlay_.rows();
    ASSERT_EQ(shown->count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(shown->data(shown->index(i), DropDownRowsModel::SelectedRole).toBool(), i == 1) << i;
}

TEST_F(DropdownOverlayTest, EnteringTheListDropsTheAnchorFocusAndPrintsIt) {
    run({"hover A", "click A", "wait 100"});
    ASSERT_TRUE(model_.isForcus());
    kit::KitConsole::setDebugLinesWanted(true);
    ::testing::internal::CaptureStdout();
    // Entering the list assigns the focus flag false once, which prints one trace line.
    overlay_.setHover(true);
    EXPECT_EQ(untimed(::testing::internal::GetCapturedStdout()), "set is Forcus false\n");
    kit::KitConsole::setDebugLinesWanted(false);
    EXPECT_FALSE(model_.isForcus());
}

// ---- the keyboard ----------------------------------------------------------

TEST_F(DropdownOverlayTest, ArrowsOpenOnTheChosenRowAndMoveAHighlightThatOnlyReturnPicks) {
    a_.setItemSeleted(QStringLiteral("cAB"));
    // Opened by a key on the chosen value cAB, so the highlight starts at row 1.
    run({"down A", "wait 100"});
    EXPECT_EQ(selection(), "A");
    EXPECT_EQ(overlay_.highlightedRow(), 1);
    run({"down A", "down A", "down A"});  // it stops at the last row
    // Three steps from row 1 would reach 4; the highlight is held at 2.
    EXPECT_EQ(overlay_.highlightedRow(), 2);
    run({"up A"});
    EXPECT_EQ(overlay_.highlightedRow(), 1);
    DropDownRowsModel* shown = overlay_.rows();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(shown->data(shown->index(i), DropDownRowsModel::HighlightedRole).toBool(), i == 1) << i;
    EXPECT_TRUE(picks_.empty()) << "an arrow picked a row";
    // From 1 down to 2, xyz, which return picks, closing the menu and clearing the highlight.
    run({"down A", "return A"});
    ASSERT_EQ(picks_.size(), 1u);
    EXPECT_EQ(picks_[0], std::make_pair(QString("A"), QString("xyz")));
    EXPECT_EQ(selection(), "-");
    EXPECT_EQ(model_.highlightedId(), std::nullopt);

    // Nothing chosen: the first row. Return on the closed menu opens it.
    run({"wait 100", "return B", "wait 100"});
    EXPECT_EQ(selection(), "B");
    EXPECT_EQ(overlay_.highlightedRow(), 0);
    EXPECT_EQ(picks_.size(), 1u);
}

TEST_F(DropdownOverlayTest, ReturnWithNoHighlightClosesTheMenuPickingNothing) {
    // A click opens without a highlight, so return has nothing to pick.
    run({"hover A", "click A", "wait 100", "return A"});
    EXPECT_EQ(selection(), "-");
    EXPECT_TRUE(picks_.empty());
}

TEST_F(DropdownOverlayTest, TypingMovesTheHighlightToTheFirstRowThatMatches) {
    run({"down S", "wait 100"});
    // S has no chosen value, so row-0 is highlighted; ab keeps Abc and cAB, and the highlight
    // stays on the still-shown row-0.
    s_.setText(QStringLiteral("ab"));
    EXPECT_EQ(model_.highlightedId(), std::optional<QString>("row-0")) << "a row still shown lost the highlight";
    // xy keeps only xyz, row-2, now at shown position 0.
    s_.setText(QStringLiteral("xy"));
    EXPECT_EQ(model_.highlightedId(), std::optional<QString>("row-2"));
    EXPECT_EQ(overlay_.highlightedRow(), 0);
    run({"return S"});
    ASSERT_EQ(picks_.size(), 1u);
    EXPECT_EQ(picks_[0], std::make_pair(QString("S"), QString("xyz")));
}

// A key says nothing of the pointer: a menu it opened closes on a press
// elsewhere, unless the pointer rests on its anchor.
TEST_F(DropdownOverlayTest, AMenuTheKeyboardOpenedClosesOnAPressElsewhere) {
    // Opened by key with the pointer away, the press elsewhere closes it within 300 ms; with hover
    // on A first, the same press leaves it open.
    run({"down A", "wait 100", "tap", "wait 300"});
    EXPECT_EQ(selection(), "-");
    run({"hover A", "down A", "wait 100", "tap", "wait 300"});
    EXPECT_EQ(selection(), "A");
}

TEST_F(DropdownOverlayTest, EscapeOrTheAnchorGoingClosesTheMenuPickingNothing) {
    run({"down A", "down A", "wait 100"});
    // closeMenu clears the selection without a pick.
    model_.closeMenu();
    EXPECT_EQ(selection(), "-");
    {
        // A scoped anchor opens its own menu by key; leaving the block destroys it, which must
        // clear the selection with no pick.
        DropDownAnchor gone(model_);
        gone.setItemList(rows({"one"}));
        gone.appear(QRectF(10, 10, 100, 30));
        gone.keyStep(1);
        EXPECT_TRUE(model_.hasSelection());
    }
    EXPECT_FALSE(model_.hasSelection());
    EXPECT_TRUE(picks_.empty());
}

// ---- real time -------------------------------------------------------------

TEST(DropdownRealTimeTest, TheListShowsOneStepAfterTheClickAndAPressElsewhereClosesIt) {
    testing::kitCoreApp();
    DropdownMenuViewModel model(nullptr);
    // The real main-loop scheduler instead of the manual clock, so the delays run in wall time.
    DropdownOverlayState overlay(model, KitScheduler::mainLoop());
    DropDownAnchor anchor(model);
    anchor.setItemList(rows({"one", "two"}));
    anchor.appear(QRectF(10, 10, 100, 30));
    QElapsedTimer clock;
    clock.start();
    anchor.click();
    // qWaitFor keeps the event loop running until the list shows or 2 s pass.
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay.listShown(); }, 2000));
    // 95 and 145 leave 5 ms of slack on the 100 ms step and the 150 ms close request.
    EXPECT_GE(clock.elapsed(), 95);
    // The pointer leaves the anchor first; a press while it rests there would keep the menu open.
    anchor.hover(false);
    clock.restart();
    overlay.tapAnyWhere();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.hasSelection(); }, 2000));
    EXPECT_GE(clock.elapsed(), 145);
    // The column clears one step after the selection.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !overlay.hasCurrent(); }, 2000));
}

}  // namespace
}  // namespace zantaro::kit
