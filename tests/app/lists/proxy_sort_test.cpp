// The columns and the order of the proxy tables: keys per column, stable
// sorts in both directions, text order over composed code points, and the
// header's tap cycle on a list.
#include "app/lists/proxy_rows.h"
#include "lists/proxy_columns.h"
#include "lists/proxy_sort.h"
#include "lists/today_list_view_model.h"

#include "app/support/qt_gtest.h"

#include <gtest/gtest.h>

namespace zantaro::lists {
namespace {

using kit::SortState;
using models::ProxyListKind;
using testing::idsOf;
using testing::proxyRow;

// Each case sums the columns' width fractions and counts the columns whose isHidenSort is false.
// The totals are 0.95 or 0.96 rather than 1, every list ends with an untitled column, and every
// column must carry a non-empty id.
TEST(ProxyColumns, EachListHasItsColumnsWidthsAndSortableFlags) {
    struct Case {
        ProxyListKind kind;
        QStringList titles;
        qreal totalWidth;
        int sortable;
    };
    const std::vector<Case> cases{
        {ProxyListKind::today, {"ProxyIP", "Ping", "Country", "State", "City", "ISP", "Port", "Online", ""}, 0.95, 7},
        {ProxyListKind::favorites,
         {"ProxyIP", "Ping", "Country", "State", "City", "Zip", "ISP", "Online", "Note", ""},
         0.95,
         7},
        {ProxyListKind::proxyList, {"ProxyIP", "Ping", "Country", "State", "City", "Zip", "ISP", ""}, 0.96, 7},
    };
    for (const auto& c : cases) {
        const auto columns = proxyColumns(c.kind);
        QStringList titles;
        qreal width = 0;
        int sortable = 0;
        for (const auto& column : columns) {
            titles << column.title;
            width += column.widthPersent;
            sortable += column.isHidenSort ? 0 : 1;
            EXPECT_FALSE(column.id.isEmpty());
        }
        EXPECT_EQ(titles, c.titles);
        EXPECT_NEAR(width, c.totalWidth, 1e-9);
        EXPECT_EQ(sortable, c.sortable);
    }
    // Index 6 of the Today columns is the "Port" title, and columnFromVariant turns that column's
    // variant back into localPort.
    EXPECT_EQ(columnFromVariant(proxyColumns(ProxyListKind::today)[6].column), ProxyListEnum::localPort);
    // Only the Today list sorts by port; no list by online, star or note.
    EXPECT_TRUE(sortsBy(ProxyListKind::today, ProxyListEnum::localPort));
    // sortsBy holds for zip on Today even though Today's titles have no Zip column, so sortability
    // is not read from the shown columns.
    EXPECT_TRUE(sortsBy(ProxyListKind::today, ProxyListEnum::zip));
    EXPECT_FALSE(sortsBy(ProxyListKind::favorites, ProxyListEnum::localPort));
    EXPECT_FALSE(sortsBy(ProxyListKind::proxyList, ProxyListEnum::online));
    EXPECT_FALSE(sortsBy(ProxyListKind::today, ProxyListEnum::note));
}

// There is no case folding: "Z" (U+005A) sorts before "a" (U+0061).
TEST(UnicodeTextOrder, ComparesComposedScalarValuesCaseSensitively) {
    EXPECT_LT(compareUnicodeText(QStringLiteral("Z"), QStringLiteral("a")), 0);
    // A decomposed é equals the composed one.
    EXPECT_EQ(compareUnicodeText(QStringLiteral("e\u0301"), QStringLiteral("\u00e9")), 0);
    // The composed é is U+00E9, which is above "f" (U+0066), so it sorts after it.
    EXPECT_GT(compareUnicodeText(QStringLiteral("\u00e9"), QStringLiteral("f")), 0);
    // U+1F600 is one scalar value above U+FF21, though its UTF-16 units
    // (a surrogate pair) sort below it.
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    const QString wideA = QStringLiteral("\uFF21");
    // This guards the premise. QString::compare works on UTF-16 units, so the emoji's leading
    // surrogate sorts below U+FF21 there.
    ASSERT_LT(QString::compare(emoji, wideA), 0);
    EXPECT_GT(compareUnicodeText(emoji, wideA), 0);
    // Digits compare as text, so "6" below "9" puts 60000 before 9000.
    EXPECT_LT(compareUnicodeText(QStringLiteral("60000"), QStringLiteral("9000")), 0);
}

// row copies one text into ip, countryCode and port, so the same rows serve all three text
// columns.
class SortKeys : public ::testing::Test {
protected:
    static models::ProxyModel row(const char* id, std::optional<std::string> text, std::optional<int64_t> ping = {}) {
        auto proxy = proxyRow(std::string(id));
        proxy.ip = text;
        proxy.countryCode = text;
        proxy.port = text;
        proxy.ping = ping;
        return proxy;
    }
};

// Up puts the absent b first. Then come "60000" before "9000" as text, "Zeta" before "alpha" by
// code point, and U+FF21 (g) before the emoji (f). With every key distinct, Down is the exact
// reverse.
TEST_F(SortKeys, TextKeysOrderAbsentFirstAndPortsAsText) {
    const std::vector<models::ProxyModel> rows{row("a", "9000"), row("b", std::nullopt), row("c", "60000"),
                                               row("d", "Zeta"), row("e", "alpha"),
                                               row("f", QString::fromUcs4(U"\U0001F600").toStdString()),
                                               row("g", "\xEF\xBC\xA1")};  // U+FF21
    for (auto column : {ProxyListEnum::proxyIp, ProxyListEnum::country, ProxyListEnum::localPort}) {
        EXPECT_EQ(idsOf(sortProxies(rows, column, SortState::Up)),
                  (std::vector<std::string>{"b", "c", "a", "d", "e", "g", "f"}));
        EXPECT_EQ(idsOf(sortProxies(rows, column, SortState::Down)),
                  (std::vector<std::string>{"f", "g", "e", "d", "a", "c", "b"}));
    }
}

// The texts are empty and only ping differs. Absent counts as 0, so b (0) comes before c (9),
// which comes before a (120).
TEST_F(SortKeys, PingsCompareAsNumbersWithAbsentAsZero) {
    const std::vector<models::ProxyModel> rows{row("a", "", 120), row("b", "", std::nullopt), row("c", "", 9)};
    EXPECT_EQ(idsOf(sortProxies(rows, ProxyListEnum::ping, SortState::Up)), (std::vector<std::string>{"b", "c", "a"}));
}

// Rows 1, 3 and 5 share "x"; rows 2 and 4 share "y". Down puts the "y" group first but keeps the
// input order inside each group, so it is not the reverse of Up.
TEST_F(SortKeys, EqualKeysKeepServiceOrderInBothDirections) {
    const std::vector<models::ProxyModel> rows{row("1", "x"), row("2", "y"), row("3", "x"), row("4", "y"),
                                               row("5", "x")};
    EXPECT_EQ(idsOf(sortProxies(rows, ProxyListEnum::proxyIp, SortState::Up)),
              (std::vector<std::string>{"1", "3", "5", "2", "4"}));
    EXPECT_EQ(idsOf(sortProxies(rows, ProxyListEnum::proxyIp, SortState::Down)),
              (std::vector<std::string>{"2", "4", "1", "3", "5"}));
    EXPECT_EQ(idsOf(sortProxies(rows, ProxyListEnum::proxyIp, SortState::None)), idsOf(rows));
    // online has no sort key, so the rows come back in the order given, and an empty input gives
    // an empty result.
    EXPECT_EQ(idsOf(sortProxies(rows, ProxyListEnum::online, SortState::Up)), idsOf(rows));
    EXPECT_TRUE(sortProxies({}, ProxyListEnum::ping, SortState::Down).empty());
}

TEST(TapCycle, ThreeTapsGiveUpDownThenServiceOrderAndAnotherColumnStartsUp) {
    TodayListViewModel list;
    std::vector<models::ProxyModel> rows;
    for (auto [id, ip, ping] : {std::tuple{"a", "10.0.0.3", 5}, {"b", "10.0.0.1", 50}, {"c", "10.0.0.2", 1}}) {
        auto row = proxyRow(std::string(id), std::string(ip));
        row.ping = ping;
        rows.push_back(row);
    }
    list.setRowsForTesting(rows);
    auto shown = [&] { return idsOf(list.listProxy()); };
    const QVariant ip = columnVariant(ProxyListEnum::proxyIp);

    list.sortByHeader(ip, list.tapSort(ip));
    EXPECT_EQ(list.sortState(), SortState::Up);
    EXPECT_EQ(shown(), (std::vector<std::string>{"b", "c", "a"}));
    list.sortByHeader(ip, list.tapSort(ip));
    EXPECT_EQ(shown(), (std::vector<std::string>{"a", "c", "b"}));
    list.sortByHeader(ip, list.tapSort(ip));
    EXPECT_EQ(list.sortState(), SortState::None);
    EXPECT_EQ(shown(), (std::vector<std::string>{"a", "b", "c"}));

    // The fourth tap on ip starts a new cycle. Tapping ping afterwards starts at Up rather than
    // continuing. The pings a=5, b=50, c=1 give c, a, b.
    list.sortByHeader(ip, list.tapSort(ip));
    const QVariant ping = columnVariant(ProxyListEnum::ping);
    list.sortByHeader(ping, list.tapSort(ping));
    EXPECT_EQ(list.sortState(), SortState::Up);
    EXPECT_EQ(list.sortIndex(), ProxyListEnum::ping);
    EXPECT_EQ(shown(), (std::vector<std::string>{"c", "a", "b"}));
    // New rows keep the last sort; the rows in service order stay as given.
    std::reverse(rows.begin(), rows.end());
    list.setRowsForTesting(rows);
    EXPECT_EQ(shown(), (std::vector<std::string>{"c", "a", "b"}));
    EXPECT_EQ(idsOf(list.listRawProxy()), (std::vector<std::string>{"c", "b", "a"}));

    // A column without a key records itself and keeps the order shown.
    list.sortList(ProxyListEnum::online);
    EXPECT_EQ(list.sortIndex(), ProxyListEnum::online);
    EXPECT_EQ(shown(), (std::vector<std::string>{"c", "a", "b"}));
    // With three rows, index 3 is out of range: item gives an invalid value and the row is not
    // selected.
    EXPECT_FALSE(list.item(3).isValid());
    EXPECT_FALSE(list.isSelectedRow(3));
}

}  // namespace
}  // namespace zantaro::lists
