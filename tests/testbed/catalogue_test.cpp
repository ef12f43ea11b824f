// The seeded catalogue: the same every time, spread wide enough for filters.
#include "testbed/catalogue/catalogue.h"

#include <gtest/gtest.h>

#include <set>

namespace zantaro::testbed {
namespace {

TEST(Catalogue, TheSameSeedGivesTheSameCatalogue) {
    Catalogue first;
    Catalogue second;
    // Two catalogues built with default options must agree field by field. The default options
    // give 300 proxies, so each index in the loop exists in both.
    ASSERT_EQ(first.proxies().size(), 300u);
    for (size_t i = 0; i < first.proxies().size(); ++i) {
        const auto& a = first.proxies()[i];
        const auto& b = second.proxies()[i];
        EXPECT_EQ(a.id, b.id);
        EXPECT_EQ(a.objectId, b.objectId);
        EXPECT_EQ(a.countryCode, b.countryCode);
        EXPECT_EQ(a.city, b.city);
        EXPECT_EQ(a.password, b.password);
        EXPECT_EQ(a.online, b.online);
    }
    EXPECT_EQ(first.demoAccount().today, second.demoAccount().today);
    Catalogue other(CatalogueOptions{300, 3, 7});
    EXPECT_NE(first.proxies()[0].password, other.proxies()[0].password);
}

TEST(Catalogue, SpreadsProxiesOverPlacesIspsPlansAndUpstreams) {
    Catalogue catalogue;
    std::set<std::string> countries, states, cities, isps, zips, ids, ips, users;
    std::set<size_t> upstreams;
    std::set<int64_t> plans;
    size_t offline = 0;
    for (const auto& proxy : catalogue.proxies()) {
        countries.insert(proxy.countryCode);
        states.insert(proxy.state);
        cities.insert(proxy.city);
        isps.insert(proxy.isp);
        zips.insert(proxy.zipCode);
        ids.insert(proxy.id);
        ips.insert(proxy.ip);
        users.insert(proxy.username);
        upstreams.insert(proxy.upstream);
        plans.insert(proxy.plan);
        if (!proxy.online) ++offline;
        // Every object id is exactly 24 characters long, and no proxy may have an empty password.
        EXPECT_EQ(proxy.objectId.size(), 24u);
        EXPECT_FALSE(proxy.password.empty());
    }
    EXPECT_GE(countries.size(), 8u);
    EXPECT_GE(states.size(), 15u);
    EXPECT_GE(cities.size(), 20u);
    EXPECT_GE(isps.size(), 20u);
    // A ZIP code kept as text must keep its leading zero; either of these two codes proves it.
    EXPECT_TRUE(zips.count("02108") || zips.count("02110")) << "a ZIP code with a leading zero";
    EXPECT_EQ(ids.size(), 300u);
    EXPECT_EQ(ips.size(), 300u);
    EXPECT_EQ(users.size(), 300u);
    // With the default of three upstreams, the proxies are spread over indices 0, 1 and 2 and no
    // others.
    EXPECT_EQ(upstreams, (std::set<size_t>{0, 1, 2}));
    EXPECT_EQ(plans, (std::set<int64_t>{1, 2, 3}));
    // Some proxies are offline, but only a few: more than 5 and fewer than 60 of the 300.
    EXPECT_GT(offline, 5u);
    EXPECT_LT(offline, 60u);
}

TEST(Catalogue, ALargeCatalogueBeginsWithTheSmallerOneAndKeepsEveryAddressDistinct) {
    Catalogue small;
    // Same seed as the default but 7000 proxies on 5 upstreams, so the first 300 entries can be
    // compared with the small catalogue's.
    Catalogue large(CatalogueOptions{7000, 5, CatalogueOptions{}.seed});
    ASSERT_EQ(large.proxies().size(), 7000u);
    std::set<std::string> ips, users;
    std::set<size_t> upstreams;
    size_t onlineOnPlanOne = 0;
    for (const auto& proxy : large.proxies()) {
        ips.insert(proxy.ip);
        users.insert(proxy.username);
        upstreams.insert(proxy.upstream);
        onlineOnPlanOne += proxy.online && proxy.plan == 1;
    }
    EXPECT_EQ(ips.size(), 7000u);
    EXPECT_EQ(users.size(), 7000u);
    EXPECT_EQ(upstreams, (std::set<size_t>{0, 1, 2, 3, 4}));
    EXPECT_GE(onlineOnPlanOne, 1999u) << "enough for a full range of distinct forwards on one plan";
    // Index 299 is the last proxy of the 300-proxy catalogue; the large one must agree with it
    // there.
    EXPECT_EQ(large.proxies()[299].ip, small.proxies()[299].ip);
    // Index 761 holds the last address of this earlier block, 203.0.113.254.
    EXPECT_EQ(large.proxies()[761].ip, "203.0.113.254");
    EXPECT_EQ(large.proxies()[762].ip, "198.18.0.1");
    EXPECT_EQ(large.proxies()[762 + 254].ip, "198.18.1.1");
    // A requested count above kMaxProxies is clamped to kMaxProxies rather than refused.
    EXPECT_EQ(Catalogue(CatalogueOptions{Catalogue::kMaxProxies + 5, 3, 1}).proxies().size(), Catalogue::kMaxProxies);
}

TEST(Catalogue, AccountsHaveTokensAndLists) {
    Catalogue catalogue;
    const auto& demo = catalogue.demoAccount();
    EXPECT_EQ(demo.email, "demo@zantaro.test");
    EXPECT_EQ(catalogue.accountByToken(demo.accessToken), &demo);
    EXPECT_EQ(catalogue.accountByToken("nobody"), nullptr);
    // Neither an unknown token nor an empty one finds an account; both give nullptr.
    EXPECT_EQ(catalogue.accountByToken(""), nullptr);
    EXPECT_EQ(demo.today.size(), 40u);
    EXPECT_EQ(demo.favourites.size(), 12u);
    EXPECT_FALSE(demo.notes.empty());
    // A second built-in account exists whose balance is marked as insufficient.
    const Account* broke = catalogue.accountByToken("tb-broke-access-token");
    ASSERT_NE(broke, nullptr);
    EXPECT_TRUE(broke->insufficientBalance);
}

TEST(Catalogue, FiltersIgnoreLetterCaseAndEmptyFields) {
    Catalogue catalogue;
    ProxyFilter filter;
    filter.countryCode = "us";
    filter.onlineOnly = true;
    size_t matched = 0;
    for (const auto& proxy : catalogue.proxies()) {
        bool expected = proxy.countryCode == "US" && proxy.online;
        EXPECT_EQ(Catalogue::matches(proxy, filter), expected);
        matched += expected;
    }
    EXPECT_GT(matched, 50u);
    const auto& some = catalogue.proxies()[5];
    // Aggregate order is country, state, city, ZIP, ISP, IP, plan, then onlineOnly. Copying every
    // field from one proxy must match it even when that proxy is offline, because onlineOnly is
    // false.
    ProxyFilter exact{some.countryCode, some.state, some.city, some.zipCode, some.isp, some.ip, some.plan, false};
    EXPECT_TRUE(Catalogue::matches(some, exact));
    // A plan that differs from the proxy's own fails the match even when every other field agrees.
    exact.plan = some.plan + 10;
    EXPECT_FALSE(Catalogue::matches(some, exact));
}

TEST(Catalogue, ConnectRequestsTurnThroughTheMatches) {
    Catalogue catalogue;
    const auto& demo = catalogue.demoAccount();
    ProxyFilter filter;
    filter.countryCode = "VN";
    auto first = catalogue.takeForConnect(demo, filter, 3);
    // A second request with the same account and filter must return three proxies that the first
    // did not, so repeated connects turn through the matches.
    auto second = catalogue.takeForConnect(demo, filter, 3);
    ASSERT_EQ(first.size(), 3u);
    ASSERT_EQ(second.size(), 3u);
    std::set<const CatalogueProxy*> seen(first.begin(), first.end());
    for (const auto* proxy : second) EXPECT_FALSE(seen.count(proxy)) << proxy->id;
    for (const auto* proxy : first) {
        EXPECT_EQ(proxy->countryCode, "VN");
        EXPECT_TRUE(proxy->online);
    }
    filter.countryCode = "ZZ";
    // A country code that no proxy has gives an empty result, not an error.
    EXPECT_TRUE(catalogue.takeForConnect(demo, filter, 3).empty());
}

}  // namespace
}  // namespace zantaro::testbed
