// The filter of a list against the testbed: the five option loads and their
// one completion, the reply cache, a new or cleared country resetting the
// choices that depended on it, a stale reply dropped, and the request the
// Today list builds.
#include "app/lists/list_fixture.h"
#include "lists/today_list_view_model.h"

#include "testbed/rest/app_routes.h"

#include <set>

namespace zantaro::lists {
namespace {

using Option = ProxyFilters::Option;
using test::waitUntil;
namespace paths = testbed::paths;

// Fixture for the filter tests; each test gets a fresh ProxyFilters for the Today list over the
// testbed's catalogue and request log.
class Filters : public testing::ListTest {
protected:
    void SetUp() override {
        ListTest::SetUp();
        // Every test starts from the demo sign-in saved after the base fixture's setup.
        saveDemoSignIn();
    }

    // Starts one load of all option lists and fails unless its completion runs exactly once: after
    // the first completion it spins another 50 ms, so a second, late completion would still be
    // caught.
    void loadAll() {
        int completions = 0;
        filters.loadFilterOptions([&] { ++completions; });
        ASSERT_TRUE(waitUntil([&] { return completions == 1; }));
        test::spin(std::chrono::milliseconds(50));
        ASSERT_EQ(completions, 1);
    }

    // The cities the catalogue holds for a country code, as a set so that order and duplicates in
    // the option list do not matter.
    std::set<QString> citiesOf(const std::string& country) {
        std::set<QString> cities;
        for (const auto& proxy : testbed.catalogue().proxies())
            if (proxy.countryCode == country) cities.insert(QString::fromStdString(proxy.city));
        return cities;
    }
    std::set<QString> titles(Option option) {
        std::set<QString> set;
        for (const auto& item : filters.options(option)) set.insert(item.title);
        return set;
    }
    // Counts the requests the testbed logged for one path since the log was last cleared.
    size_t requests(const char* path) { return testbed.requestLog().forPath(path).size(); }

    // Needs a catalogue with at least one proxy, since it reads front().
    std::string firstCountry() { return testbed.catalogue().proxies().front().countryCode; }
    // Selects a country by an item whose first field carries a "picked-" prefix and whose other
    // two fields carry the bare code.
    void chooseCountry(const std::string& code) {
        const QString text = QString::fromStdString(code);
        filters.selectCountryItem({QStringLiteral("picked-") + text, text, text});
    }

    // Waits until every option list has had its reply to the newest load.
    void settle() { test::spin(std::chrono::milliseconds(400)); }

    // Built for the Today list kind, the same kind the Today list's own filters use.
    ProxyFilters filters{models::ProxyListKind::today};
};

// Choosing a country already starts the dependent loads, which fill the cache; the zip request
// shows they have been sent, and settle() lets their replies arrive.
TEST_F(Filters, FiveLoadsRunTogetherAndCompleteOnceEvenWhenOneFails) {
    chooseCountry(firstCountry());
    ASSERT_TRUE(waitUntil([&] { return requests(paths::ListZipcode) == 1; }));
    settle();
    // Past the lifetime of the replies cached so far.
    const double later = service::CacheConfig::now() + 301;
    // The clock stays frozen at this instant, so the second loadAll below still falls inside the
    // lifetime of the replies the first one caches.
    service::CacheConfig::setClockForTesting([later] { return later; });
    // Only the requests of the two loads below are counted.
    testbed.requestLog().clear();
    // Only the city list fails; the others still answer, the single completion still runs, and
    // exactly one more ERROR line is logged.
    scriptReply(paths::ListCity, 500, R"({"success":false,"message":"down"})");
    const auto errorsBefore = outputLines().filter(QStringLiteral("ERROR: ")).size();
    loadAll();
    EXPECT_FALSE(filters.options(Option::country).isEmpty());
    EXPECT_FALSE(filters.options(Option::state).isEmpty());
    EXPECT_TRUE(filters.options(Option::city).isEmpty());
    EXPECT_EQ(requests(paths::ListZipcode), 1u);
    EXPECT_EQ(outputLines().filter(QStringLiteral("ERROR: ")).size(), errorsBefore + 1);

    // A repeated load within the cache's lifetime never reaches the service.
    loadAll();
    // Country and state were each asked once, by the first load; the second load took them from
    // the cache.
    EXPECT_EQ(requests(paths::ListCountry), 1u);
    EXPECT_EQ(requests(paths::ListState), 1u);
    EXPECT_EQ(requests(paths::ListCity), 2u);  // the failure was not cached
    EXPECT_EQ(titles(Option::city), citiesOf(firstCountry()));
    ASSERT_FALSE(filters.options(Option::zip).isEmpty());
    for (const auto& zip : filters.options(Option::zip)) EXPECT_FALSE(zip.title.isEmpty());
}

// The options must be loaded for a country before a choice can be made in each dependent list.
TEST_F(Filters, ANewOrClearedCountryResetsTheDependentChoicesAndReloadsTheirOptions) {
    chooseCountry(firstCountry());
    loadAll();
    const auto countries = filters.options(Option::country);
    // At least two countries are needed to switch to a different one.
    ASSERT_GE(countries.size(), 2);
    for (Option option : {Option::state, Option::city, Option::isp, Option::zip})
        ASSERT_FALSE(filters.options(option).isEmpty());
    filters.selectCity(filters.options(Option::city).front().toVariant());
    filters.selectState(filters.options(Option::state).front().toVariant());
    filters.selectISP(filters.options(Option::isp).front().toVariant());
    filters.selectZip(filters.options(Option::zip).front().toVariant());
    EXPECT_FALSE(filterValue(filters.selection().city).isEmpty());

    // Whichever of the first two countries is not the current one.
    const auto other = countries[1].title.toStdString() == firstCountry() ? countries[0] : countries[1];
    filters.selectCountryItem(other);
    EXPECT_EQ(filterValue(filters.selection().country), other.title);
    for (const auto* choice : {&filters.selection().state, &filters.selection().city, &filters.selection().isp,
                               &filters.selection().zip})
        EXPECT_TRUE(filterValue(*choice).isEmpty());
    // A cleared city choice goes back to its placeholder title.
    EXPECT_EQ(filters.selection().city.title, QStringLiteral("City"));
    // A second zip request shows the dependent lists are being reloaded for the new country.
    ASSERT_TRUE(waitUntil([&] { return requests(paths::ListZipcode) == 2; }));
    settle();
    EXPECT_EQ(titles(Option::city), citiesOf(other.title.toStdString()));
    // The newest city request was asked with the new country's code.
    EXPECT_EQ(testbed.requestLog().forPath(paths::ListCity).back().parameters().at("countryCode"),
              other.title.toStdString());

    filters.selectCity(filters.options(Option::city).front().toVariant());
    filters.clearCountry();
    EXPECT_TRUE(filterValue(filters.selection().country).isEmpty());
    EXPECT_TRUE(filterValue(filters.selection().city).isEmpty());
    // Without a country the service has no states, cities, ISPs or ZIP codes
    // to list: nothing is asked, and the former country's options go.
    settle();
    // Still two zip requests: clearing the country sent no new ones.
    EXPECT_EQ(requests(paths::ListZipcode), 2u);
    for (Option option : {Option::state, Option::city, Option::isp, Option::zip})
        EXPECT_TRUE(filters.options(option).isEmpty());
}

// Without a chosen country, a load sends only the country request and logs no error.
TEST_F(Filters, WithoutACountryOnlyTheCountriesAreAskedFor) {
    const auto errorsBefore = outputLines().filter(QStringLiteral("ERROR: ")).size();
    loadAll();
    EXPECT_EQ(requests(paths::ListCountry), 1u);
    for (const char* path : {paths::ListState, paths::ListCity, paths::ListIsp, paths::ListZipcode})
        EXPECT_EQ(requests(path), 0u) << path;
    EXPECT_FALSE(filters.options(Option::country).isEmpty());
    EXPECT_EQ(outputLines().filter(QStringLiteral("ERROR: ")).size(), errorsBefore);
}

TEST_F(Filters, AnOptionListShowsOnlyItsNewestLoad) {
    const std::string first = firstCountry();
    std::string second;
    // Takes the last proxy whose country differs from the first one.
    for (const auto& proxy : testbed.catalogue().proxies())
        if (proxy.countryCode != first) second = proxy.countryCode;
    ASSERT_FALSE(second.empty());
    // Only the next city reply, the one for the first country, is held back 300 ms, so it arrives
    // after the reply for the second country; the 800 ms spin lets both arrive.
    delayNext(paths::ListCity, std::chrono::milliseconds(300));
    chooseCountry(first);  // its city reply comes late
    chooseCountry(second);
    test::spin(std::chrono::milliseconds(800));
    EXPECT_EQ(titles(Option::city), citiesOf(second));
}

// The shared excludePages value is carried into the built request, yet the encoded parameters hold
// only the chosen filters plus the limit, which RequestLimit encodes as "200".
TEST_F(Filters, TheTodayListAsksForItsLimitAndOnlyTheChosenFilters) {
    TodayListViewModel today;
    shell::AppDataManager::shared().excludePages = 9;
    today.filters()->selectCountryItem({QStringLiteral("c"), QStringLiteral("US"), QStringLiteral("US")});
    today.filters()->setItemIP(QStringLiteral("10.2"));
    auto request = today.buildRequest(false, TodayListViewModel::RequestLimit);
    EXPECT_EQ(request->excludePages, 9);
    const auto parameters = models::encodeFilterParameters(*request, models::ProxyListKind::today);
    EXPECT_EQ(parameters, (std::map<std::string, std::string>{{"countryCode", "US"}, {"ip", "10.2"}, {"limit", "200"}}));
}

}  // namespace
}  // namespace zantaro::lists
