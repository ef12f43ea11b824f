// The right-click menu built from a port-state table, and the request that a
// list's filter choices make.
#include "lists/filter_request.h"
#include "lists/proxy_content_menu.h"

#include "app/support/qt_gtest.h"

#include <gtest/gtest.h>

namespace zantaro::lists {
namespace {

using models::PortState;

// Each port of the table that lies in the range gets one child of the first entry. The second
// entry, "Forward all port", has a single child that names the whole range.
TEST(PortMenu, BuildsOneEntryPerPortAscendingAndTheRangeChild) {
    const std::map<int64_t, PortState> table{
        {60002, PortState::unavailable}, {60000, PortState::free}, {60001, PortState::used}};
    // A start of 60000 with a count of 20 covers 60000 through 60019. All three ports are inside
    // that range, and the unavailable 60002 sets isPortUnavaiable.
    const PortMenu menu = buildPortMenu(60000, 20, table);
    ASSERT_EQ(menu.entries.size(), 2);
    EXPECT_TRUE(menu.isPortUnavaiable);

    const auto& group = menu.entries[0];
    EXPECT_EQ(group.title, QStringLiteral("Forward port to proxy"));
    // The group's own payload carries only the kind. The port index travels in each child's
    // payload.
    EXPECT_EQ(ProxyContentMenu::fromVariant(group.data)->kind, ProxyContentMenu::Kind::forwardToPort);
    QStringList titles;
    for (const auto& port : group.child) titles << port.title;
    // Titles are the port followed by its state in parentheses, in ascending order. That is the
    // order a std::map iterates its keys, whatever order the literal lists them in.
    EXPECT_EQ(titles, (QStringList{"60000(Free)", "60001(Used)", "60002(Unavailable)"}));
    EXPECT_EQ(*ProxyContentMenu::fromVariant(group.child[1].data),
              (ProxyContentMenu{ProxyContentMenu::Kind::forwardToPortIndex, 60001}));

    const auto& all = menu.entries[1];
    EXPECT_EQ(all.title, QStringLiteral("Forward all port"));
    ASSERT_EQ(all.child.size(), 1);
    // The range title runs from start to start + count - 1: 60000 + 20 - 1 = 60019.
    EXPECT_EQ(all.child[0].title, QStringLiteral("60000-60019"));
    EXPECT_EQ(ProxyContentMenu::fromVariant(all.child[0].data)->kind, ProxyContentMenu::Kind::forwardAll);
    // Every entry has an id of its own.
    EXPECT_NE(group.id, all.id);
    EXPECT_NE(group.child[0].id, group.child[1].id);

    // A start of 30000 with a count of 2 ends at 30001. No port here is unavailable, so the flag
    // stays false.
    const PortMenu free = buildPortMenu(30000, 2, {{30000, PortState::free}, {30001, PortState::used}});
    EXPECT_FALSE(free.isPortUnavaiable);
    EXPECT_EQ(free.entries[1].child[0].title, QStringLiteral("30000-30001"));
    // With an empty table the port group is still the first entry, but it has no children.
    EXPECT_TRUE(buildPortMenu(60000, 20, {}).entries[0].child.isEmpty());
}

// After the range moved, the table still holds the ports that carry a forward
// outside it (and, until its rebuild, the old range): none of them is offered.
TEST(PortMenu, OffersOnlyThePortsOfTheCurrentRange) {
    // Only 61000 and 61001 fall in the range used below. Every other port here must be ignored,
    // whatever its state.
    const std::map<int64_t, PortState> table{{50001, PortState::used},
                                             {50002, PortState::unavailable},
                                             {61000, PortState::free},
                                             {61001, PortState::used},
                                             {61002, PortState::unavailable}};
    // A count of 2 ends the range at 61001, so 61002 is left out just like the 50000s.
    const PortMenu menu = buildPortMenu(61000, 2, table);
    QStringList titles;
    for (const auto& port : menu.entries[0].child) titles << port.title;
    EXPECT_EQ(titles, (QStringList{"61000(Free)", "61001(Used)"}));
    EXPECT_FALSE(menu.isPortUnavaiable);  // 50002 and 61002 lie outside
}

// toVariant yields a map with "kind" and "index" keys, and fromVariant must read that map back.
TEST(PortMenu, PayloadsSurviveTheTripThroughQmlAndOthersAreRefused) {
    const ProxyContentMenu port{ProxyContentMenu::Kind::forwardToPortIndex, 60005};
    // QML hands numbers back as doubles.
    QVariantMap fromQml = port.toVariant().toMap();
    fromQml[QStringLiteral("index")] = 60005.0;
    // Since the result equals `port`, a kind of 0 read back as a double stands for
    // forwardToPortIndex.
    fromQml[QStringLiteral("kind")] = 0.0;
    EXPECT_EQ(ProxyContentMenu::fromVariant(fromQml), port);
    // An empty variant, a kind beyond the known ones, and an index that is not a number each give
    // nullopt.
    EXPECT_EQ(ProxyContentMenu::fromVariant(QVariant()), std::nullopt);
    EXPECT_EQ(ProxyContentMenu::fromVariant(QVariantMap{{"kind", 7}}), std::nullopt);
    EXPECT_EQ(ProxyContentMenu::fromVariant(QVariantMap{{"kind", 0}, {"index", "x"}}), std::nullopt);
}

// The placeholder selection titles each filter with its own name. With nothing chosen, only
// excludePages reaches the request.
TEST(FilterRequest, OnlyChosenNonEmptyTextsReachTheRequest) {
    FilterSelection chosen = FilterSelection::placeholders();
    EXPECT_EQ(chosen.country.title, QStringLiteral("Country"));
    EXPECT_EQ(chosen.zip.title, QStringLiteral("Zip"));
    auto empty = filterRequest(chosen, 7);
    EXPECT_EQ(empty->excludePages, 7);
    EXPECT_FALSE(empty->countryCode || empty->state || empty->city || empty->isp || empty->zipCode || empty->ip ||
                 empty->limit || empty->isOnline || empty->notRepeat || empty->time || empty->planId);

    // The third field of an item is the value that reaches the request. The isp item shows this,
    // because its integer value is dropped.
    chosen.country = {QStringLiteral("1"), QStringLiteral("US"), QStringLiteral("US")};
    chosen.city = {QStringLiteral("2"), QStringLiteral("Austin"), QStringLiteral("Austin")};
    chosen.isp = {QStringLiteral("3"), QStringLiteral("odd"), 42};  // a value that is no text
    chosen.ip = QStringLiteral("10.1");
    // State was never chosen and stays empty, isp's value is no text and is dropped, and ip is
    // copied as typed.
    auto request = filterRequest(chosen, 0);
    EXPECT_EQ(request->countryCode, "US");
    EXPECT_EQ(request->city, "Austin");
    EXPECT_EQ(request->isp, std::nullopt);
    EXPECT_EQ(request->state, std::nullopt);
    EXPECT_EQ(request->ip, "10.1");
}

// optionItems keeps the reply's order and gives each item a new id. With false, an empty string
// stays as an item with an empty title. With true, empty strings are dropped.
TEST(FilterRequest, OptionItemsKeepReplyOrderWithFreshIds) {
    const auto cities = optionItems({"Austin", "", "Boston"}, false);
    ASSERT_EQ(cities.size(), 3);
    EXPECT_EQ(cities[1].title, QString());
    EXPECT_EQ(cities[2].value, QVariant(QStringLiteral("Boston")));
    EXPECT_NE(cities[0].id, cities[2].id);
    const auto zips = optionItems({"", "73301"}, true);
    ASSERT_EQ(zips.size(), 1);
    EXPECT_EQ(zips[0].title, QStringLiteral("73301"));
}

}  // namespace
}  // namespace zantaro::lists
