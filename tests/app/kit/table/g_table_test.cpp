// The sortable table's logic without a display: the sort cycle and the state
// the table's sort action receives, the sorted column, column widths, the
// separator rule, and how row clicks reach a view model.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include <string>
#include <vector>

#include "app/kit/demo_proxy_table.h"
#include "app/kit/kit_core_app.h"
#include "kit/table/g_table_metrics.h"
#include "kit/table/g_table_view_base_model.h"

namespace zantaro::kit {
namespace {

using testing::DemoProxyTable;

// ---- sort cycle ----------------------------------------------------------

struct Tap {
    // The column value handed to tapSort; the cases use ints, strings and an empty QVariant.
    QVariant column;
    // What the sort action receives, and the sorted column after the tap.
    SortState state;
    // Expected sortColumn after the tap; it stays set when the state goes back to None.
    QVariant sortColumn;
};

// One named run of taps on a single fresh model; each tap is checked against the state the earlier
// taps left.
struct SortCase {
    const char* name;
    std::vector<Tap> taps;
};

class SortCycleTest : public ::testing::TestWithParam<SortCase> {};

// A fresh model starts unsorted with no column; each tap's returned state must equal the published
// sortState, and the tap number in failure messages points at the step that broke.
TEST_P(SortCycleTest, EachTapGivesTheExpectedStateAndColumn) {
    GTableViewBaseModel model;
    EXPECT_EQ(model.sortState(), SortState::None);
    EXPECT_FALSE(model.sortColumn().isValid());
    int n = 0;
    for (const Tap& tap : GetParam().taps) {
        EXPECT_EQ(model.tapSort(tap.column), tap.state) << "tap " << n;
        EXPECT_EQ(model.sortState(), tap.state) << "tap " << n;
        EXPECT_EQ(model.sortColumn(), tap.sortColumn) << "tap " << n;
        ++n;
    }
}

// On one column the taps cycle Up, Down, None, Up; a tap on another column starts at Up whatever
// the current state, and going back to column 1 after column 2 also gives Up rather than column
// 1's old state.
INSTANTIATE_TEST_SUITE_P(
    Cases, SortCycleTest,
    ::testing::Values(
        SortCase{"ThreeTapsOnOneColumnCycleAndKeepIt",
                 {{1, SortState::Up, 1}, {1, SortState::Down, 1}, {1, SortState::None, 1}, {1, SortState::Up, 1}}},
        SortCase{"AnotherColumnRestartsAtUp",
                 {{1, SortState::Up, 1}, {1, SortState::Down, 1}, {2, SortState::Up, 2}, {2, SortState::Down, 2}}},
        SortCase{"AnotherColumnAfterNoneStartsAtUp",
                 {{1, SortState::Up, 1}, {1, SortState::Down, 1}, {1, SortState::None, 1}, {3, SortState::Up, 3}}},
        SortCase{"BackToTheFirstColumnRestartsAtUp",
                 {{1, SortState::Up, 1}, {2, SortState::Up, 2}, {1, SortState::Up, 1}}},
        // No column value at all counts as the same (absent) column.
        SortCase{"AbsentColumnCyclesFromNothing",
                 {{QVariant(), SortState::Up, QVariant()}, {QVariant(), SortState::Down, QVariant()}}},
        SortCase{"TextColumnValues",
                 {{"ip", SortState::Up, "ip"}, {"ip", SortState::Down, "ip"}, {"ping", SortState::Up, "ping"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GTableViewBaseModelTest, TheStateIsPublishedBeforeTheColumn) {
    GTableViewBaseModel model;
    std::vector<std::string> order;
    QObject::connect(&model, &GTableViewBaseModel::sortStateChanged, [&] { order.push_back("state"); });
    QObject::connect(&model, &GTableViewBaseModel::sortColumnChanged, [&] { order.push_back("column"); });
    // One tap from the unsorted state changes both values, so both signals fire, and the recorded
    // order must be state, then column.
    model.tapSort(4);
    EXPECT_EQ(order, (std::vector<std::string>{"state", "column"}));
}

// Before any tap no column, an absent one included, is the sorted element; after tapping 2, only
// column 2 of 0 to 3 reports true.
TEST(GTableViewBaseModelTest, OnlyTheSortedColumnIsTheElementSort) {
    GTableViewBaseModel model;
    for (int column = 0; column < 4; ++column) EXPECT_FALSE(model.isElementSort(column));
    EXPECT_FALSE(model.isElementSort(QVariant()));
    model.tapSort(2);
    for (int column = 0; column < 4; ++column) EXPECT_EQ(model.isElementSort(column), column == 2) << column;
}

// Row 0 does not exist here, so its item is invalid and it is not selected.
TEST(GTableViewBaseModelTest, TheBaseHasNoColumnsNoRowsAndNoSelection) {
    GTableViewBaseModel model;
    EXPECT_TRUE(model.header().isEmpty());
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_FALSE(model.item(0).isValid());
    EXPECT_FALSE(model.isSelectedRow(0));
}

// Pings 30, 10, 20 for b, c, a: Up gives c, a, b; Down gives b, a, c; None restores insertion
// order b, c, a; a new column, Ip, starts at Up, giving a, b, c.
TEST(GTableViewBaseModelTest, AScreenSortsItsRowsInsideTheModel) {
    // Creates the process's QCoreApplication if none exists yet, before any model is built.
    testing::kitCoreApp();
    DemoProxyTable table;
    table.setRows({QVariantMap{{"ip", "b"}, {"ping", 30}}, QVariantMap{{"ip", "c"}, {"ping", 10}},
                   QVariantMap{{"ip", "a"}, {"ping", 20}}});
    auto ips = [&] {
        QStringList out;
        for (int i = 0; i < table.rowCount(); ++i) out << table.item(i).toMap().value("ip").toString();
        return out;
    };
    table.tapSort(int(DemoProxyTable::Ping));
    EXPECT_EQ(ips(), QStringList({"c", "a", "b"}));
    table.tapSort(int(DemoProxyTable::Ping));
    EXPECT_EQ(ips(), QStringList({"b", "a", "c"}));
    table.tapSort(int(DemoProxyTable::Ping));
    EXPECT_EQ(ips(), QStringList({"b", "c", "a"}));
    table.tapSort(int(DemoProxyTable::Ip));
    EXPECT_EQ(ips(), QStringList({"a", "b", "c"}));
    // RowRole reads by sorted position, so index 0 holds the row with ip a.
    EXPECT_EQ(table.data(table.index(0), GTableViewBaseModel::RowRole).toMap().value("ip"), QVariant("a"));
}

TEST(GTableViewBaseModelTest, TheRowCountIsPublished) {
    testing::kitCoreApp();
    DemoProxyTable table;
    QSignalSpy count(&table, &GTableViewBaseModel::countChanged);
    table.fillSample(7);
    EXPECT_EQ(table.count(), 7);
    // Only at least one countChanged is required, since fillSample may announce the count more
    // than once.
    EXPECT_GE(count.count(), 1);
}

// ---- lengths and the separator rule ---------------------------------------

struct WidthCase {
    qreal tableWidth;
    qreal share;
    qreal width;
};

class ColumnWidthTest : public ::testing::TestWithParam<WidthCase> {};

// The cases imply a 20-unit margin: (1020 − 20) × 0.15 = 150 and (520 − 20) × 0.25 = 125; a width
// of 20 or 0 gives 0, so (0 − 20) × 0.5 = −10 is not returned.
TEST_P(ColumnWidthTest, IsTheShareOfTheWidthLeftOfTheMargin) {
    EXPECT_DOUBLE_EQ(GTableMetrics::columnWidth(GetParam().tableWidth, GetParam().share), GetParam().width);
}

INSTANTIATE_TEST_SUITE_P(Cases, ColumnWidthTest,
                         ::testing::Values(WidthCase{1020, 0.15, 150}, WidthCase{1020, 0.2, 200},
                                           WidthCase{1020, 1.0, 1000}, WidthCase{520, 0.25, 125}, WidthCase{20, 0.5, 0},
                                           WidthCase{0, 0.5, 0}));

// Both cases fit 6.5% of the width after the same 20-unit margin: (1020 − 20) × 0.065 = 65 and
// (1320 − 20) × 0.065 = 84.5.
TEST(GTableMetricsTest, TheClickCatcherLeavesATrailingStripForTheRowsControls) {
    EXPECT_DOUBLE_EQ(GTableMetrics::clickCatcherTrailingInset(1020), 65);
    EXPECT_DOUBLE_EQ(GTableMetrics::clickCatcherTrailingInset(1320), 84.5);
}

// One row's inputs to separatorVisible and the expected answer; indexHover is -1 when no row has
// been hovered.
struct SeparatorCase {
    const char* name;
    int index;
    bool selected;
    bool previousSelected;
    bool isHover;
    int indexHover;
    bool visible;
};

class SeparatorTest : public ::testing::TestWithParam<SeparatorCase> {};

TEST_P(SeparatorTest, FollowsTheRule) {
    const SeparatorCase& c = GetParam();
    EXPECT_EQ(GTableMetrics::separatorVisible(c.index, c.selected, c.previousSelected, c.isHover, c.indexHover),
              c.visible);
}

// The separator hides on row 0, a selected row, the row below a selected one, and the hovered row
// and the next one (3 and 4 for hover index 3, while 5 shows); with isHover false, a kept hover
// index hides nothing.
INSTANTIATE_TEST_SUITE_P(Cases, SeparatorTest,
                         ::testing::Values(SeparatorCase{"FirstRowNever", 0, false, false, false, -1, false},
                                           SeparatorCase{"PlainRow", 2, false, false, false, -1, true},
                                           SeparatorCase{"SelectedRow", 2, true, false, false, -1, false},
                                           SeparatorCase{"BelowASelectedRow", 1, false, true, false, -1, false},
                                           SeparatorCase{"HoveredRow", 3, false, false, true, 3, false},
                                           SeparatorCase{"BelowAHoveredRow", 4, false, false, true, 3, false},
                                           SeparatorCase{"TwoBelowAHoveredRow", 5, false, false, true, 3, true},
                                           SeparatorCase{"HoverIndexKeptAfterLeaving", 3, false, false, false, 3,
                                                         true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- clicks ------------------------------------------------------------------

struct UserDataCase {
    const char* name;
    QVariant userData;
    // The row expected back, or nullopt when the value names no row.
    std::optional<int> row;
};

class RowIndexTest : public ::testing::TestWithParam<UserDataCase> {};

TEST_P(RowIndexTest, OnlyAWholeNumberIsARow) {
    EXPECT_EQ(rowIndexFromUserData(GetParam().userData), GetParam().row);
}

// Only whole numbers that fit an int give a row: int, qlonglong and 5.0 do, while 5.5, text "5",
// true, NaN, an empty variant and 2^40 do not.
INSTANTIATE_TEST_SUITE_P(Cases, RowIndexTest,
                         ::testing::Values(UserDataCase{"Int", 5, 5}, UserDataCase{"LongLong", qlonglong(7), 7},
                                           UserDataCase{"WholeDouble", 5.0, 5},
                                           UserDataCase{"Fraction", 5.5, std::nullopt},
                                           UserDataCase{"Absent", QVariant(), std::nullopt},
                                           UserDataCase{"Text", QString("5"), std::nullopt},
                                           UserDataCase{"Bool", true, std::nullopt},
                                           UserDataCase{"TooLarge", qlonglong(1) << 40, std::nullopt},
                                           UserDataCase{"NotANumber", std::nan(""), std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

// The table is reached through its ClickAbleDelegate base; a right click records row and point, a
// click records and selects the row, and a text row value is dropped, so the clicked row stays 2.
TEST(GTableClicksTest, RowClicksReachAViewModelThatIsADelegate) {
    testing::kitCoreApp();
    DemoProxyTable table;
    table.fillSample(10);
    ClickAbleDelegate& catcherTarget = table;
    catcherTarget.onRightClick(5, 100, 700);
    EXPECT_EQ(table.rightClickedRow(), 5);
    EXPECT_EQ(table.rightClickPoint(), QPointF(100, 700));
    catcherTarget.onClick(2);
    EXPECT_EQ(table.clickedRow(), 2);
    EXPECT_TRUE(table.isSelectedRow(2));
    catcherTarget.onClick(QString("3"));
    EXPECT_EQ(table.clickedRow(), 2);
}

// The plain base model is a ClickAbleDelegate too but acts on no click: nothing is selected, the
// sort stays None, and no selection, sort or count signal fires.
TEST(GTableClicksTest, AViewModelThatIsNoDelegateIgnoresRowClicks) {
    testing::kitCoreApp();
    GTableViewBaseModel plain;
    QSignalSpy selection(&plain, &GTableViewBaseModel::selectionChanged);
    QSignalSpy sortState(&plain, &GTableViewBaseModel::sortStateChanged);
    QSignalSpy count(&plain, &GTableViewBaseModel::countChanged);
    ClickAbleDelegate& catcherTarget = plain;
    catcherTarget.onRightClick(5, 100, 700);
    catcherTarget.onClick(5);
    EXPECT_FALSE(plain.isSelectedRow(5));
    EXPECT_EQ(plain.sortState(), SortState::None);
    EXPECT_EQ(selection.count(), 0);
    EXPECT_EQ(sortState.count(), 0);
    EXPECT_EQ(count.count(), 0);
}

// Empty, text, fractional and boolean values reach no row on either kind of click, so both
// recorded rows keep their starting -1 and none of the ten rows is selected.
TEST(GTableClicksTest, ClicksWithoutAWholeRowNumberReachNoRow) {
    testing::kitCoreApp();
    DemoProxyTable table;
    table.fillSample(10);
    ClickAbleDelegate& catcherTarget = table;
    for (const QVariant& notARow : {QVariant(), QVariant(QStringLiteral("4")), QVariant(2.5), QVariant(true)}) {
        catcherTarget.onClick(notARow);
        catcherTarget.onRightClick(notARow, 10, 20);
    }
    EXPECT_EQ(table.clickedRow(), -1);
    EXPECT_EQ(table.rightClickedRow(), -1);
    for (int row = 0; row < 10; ++row) EXPECT_FALSE(table.isSelectedRow(row)) << row;
}

}  // namespace
}  // namespace zantaro::kit
