/*
 * Builds a seeded catalogue once in the constructor and then answers lookups over it. One
 * SplitMix64 generator drives every random choice, so the order of draws fixes the result: per
 * proxy, the country, region, city, record id, ISP, ZIP, plan, online flag, ping and password, and
 * then the account lists. Changing that order changes every later value. In this code, proxies and
 * accounts are filled only in the constructor, so the pointers and indexes handed out stay valid
 * while the catalogue lives. The only state that changes afterwards is the connect cursor table,
 * which a mutex guards.
 */
#include "testbed/catalogue/catalogue.h"

#include "testbed/catalogue/geography.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <numeric>

namespace zantaro::testbed {
namespace {

// SplitMix64: fully specified, so the catalogue is the same on every library
// version (the standard distributions are not).
class SeededRandom {
public:
    // The state starts at the seed itself, and the first next() adds the increment before mixing.
    explicit SeededRandom(uint64_t seed) : state_(seed) {}

    uint64_t next() {
        // Each call advances the state by a fixed increment and mixes only a copy, so the stored
        // state is a simple counter.
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

    // The bound must be nonzero, because a modulo by zero is undefined.
    size_t below(size_t bound) { return static_cast<size_t>(next() % bound); }

    // Each digit takes one draw and keeps only its low four bits, so hex(24) consumes 24 draws.
    std::string hex(size_t digits) {
        static constexpr char Digits[] = "0123456789abcdef";
        std::string out;
        while (out.size() < digits) out += Digits[next() & 0x0F];
        return out;
    }

    template <typename T>
    const T& pick(const std::vector<T>& items) {
        return items[below(items.size())];
    }

private:
    uint64_t state_;
};

// 762 addresses in the three documentation ranges: listed, never reached.
std::string documentationAddress(size_t index) {
    static constexpr const char* Prefixes[] = {"192.0.2.", "198.51.100.", "203.0.113."};
    return std::string(Prefixes[(index / 254) % 3]) + std::to_string(index % 254 + 1);
}

// Picks a country with probability weight over total. With weights 3 and 1 the total is 4: rolls 0
// to 2 return the first country, and roll 3 drops to 0 after subtracting 3, so it returns the
// second.
const Country& weightedCountry(SeededRandom& random) {
    const auto& countries = geography();
    unsigned total = 0;
    for (const auto& country : countries) total += country.weight;
    size_t roll = random.below(total);
    for (const auto& country : countries) {
        if (roll < country.weight) return country;
        roll -= country.weight;
    }
    return countries.front();
}

// Compares byte by byte without regard to case; the cast to unsigned char keeps std::tolower away
// from negative values.
bool sameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool fieldMatches(std::string_view wanted, std::string_view actual) {
    // An empty wanted text acts as a wildcard.
    return wanted.empty() || sameText(wanted, actual);
}

// Runs a partial Fisher–Yates shuffle: each of the first min(count, population) slots swaps with a
// random slot at or after it. This gives distinct indexes in random order and costs exactly that
// many draws; a population of 0 yields an empty list without drawing.
std::vector<size_t> distinctIndexes(SeededRandom& random, size_t count, size_t population) {
    std::vector<size_t> all(population);
    std::iota(all.begin(), all.end(), 0);
    for (size_t i = 0; i < std::min(count, population); ++i) std::swap(all[i], all[i + random.below(population - i)]);
    all.resize(std::min(count, population));
    return all;
}

}  // namespace

// Upstreams are clamped to at least 1, so the later i % upstreams_ never divides by zero.
Catalogue::Catalogue(const CatalogueOptions& options) : upstreams_(std::max<size_t>(options.upstreams, 1)) {
    SeededRandom random(options.seed);
    // Plan ids 1 to 3 match the 1 + below(plans_.size()) draw below.
    plans_ = {{1, "Residential Basic", 50}, {2, "Residential Premium", 200}, {3, "Static ISP", 20}};

    size_t count = std::min<size_t>(options.proxies, 762);
    proxies_.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const Country& country = weightedCountry(random);
        const Region& region = random.pick(country.regions);
        const City& city = random.pick(region.cities);
        CatalogueProxy proxy;
        // Proxy i gets id 1001 + i, so index 5 becomes "1006".
        proxy.id = std::to_string(1001 + i);
        proxy.objectId = random.hex(24);
        proxy.ip = documentationAddress(i);
        proxy.isp = random.pick(country.isps);
        proxy.zipCode = random.pick(city.zipCodes);
        proxy.city = city.name;
        proxy.state = region.state;
        proxy.countryName = country.name;
        proxy.countryCode = country.code;
        proxy.plan = static_cast<int64_t>(1 + random.below(plans_.size()));
        // About one draw in ten marks a proxy offline.
        proxy.online = random.below(10) != 0;
        // Ping falls in the range 20 to 299.
        proxy.ping = static_cast<int64_t>(20 + random.below(280));
        // createdAt is not drawn; it grows by 37 seconds per proxy.
        proxy.createdAt = 1717200000 + static_cast<int64_t>(i) * 37;
        // Proxies are dealt round robin: with 3 upstreams, proxies 0, 3, 6 and so on go to
        // upstream 0.
        proxy.upstream = i % upstreams_;
        proxy.username = "tb-" + proxy.id;
        proxy.password = random.hex(16);
        proxies_.push_back(std::move(proxy));
    }

    // The lambda captures random by reference, so the account lists continue the same draw
    // sequence after the proxies.
    auto makeAccount = [&](std::string user, size_t todayCount, size_t favouriteCount) {
        Account account;
        account.email = user + "@zantaro.test";
        account.password = user + "-pass-1234";
        account.accessToken = "tb-" + user + "-access-token";
        account.refreshToken = "tb-" + user + "-refresh-token";
        account.name = user;
        account.plans = {1, 2, 3};
        // Today and favourites are drawn independently, so the two lists may share proxies.
        account.today = distinctIndexes(random, todayCount, proxies_.size());
        account.favourites = distinctIndexes(random, favouriteCount, proxies_.size());
        return account;
    };
    accounts_.push_back(makeAccount("demo", 40, 12));
    // This reference is used only before the next push_back, which may reallocate accounts_ and
    // invalidate it.
    auto& demo = accounts_.back();
    demo.freshTodayEntry = true;
    // At most the first three favourites get notes, keyed by proxy index: "note 1", "note 2",
    // "note 3".
    for (size_t i = 0; i < demo.favourites.size() && i < 3; ++i) {
        demo.notes[demo.favourites[i]] = "note " + std::to_string(i + 1);
    }
    accounts_.push_back(makeAccount("alice", 10, 3));
    accounts_.back().plans = {1};
    accounts_.push_back(makeAccount("broke", 5, 2));
    accounts_.back().insufficientBalance = true;
    accounts_.push_back(makeAccount("empty", 0, 0));
}

// Finds the account by a linear scan. An empty token is rejected up front, so it never matches an
// account.
const Account* Catalogue::accountByToken(std::string_view token) const {
    if (token.empty()) return nullptr;
    for (const auto& account : accounts_) {
        if (account.accessToken == token) return &account;
    }
    return nullptr;
}

// A proxy matches by either id form, and the first match in proxies_ wins.
const CatalogueProxy* Catalogue::proxyById(std::string_view id) const {
    if (id.empty()) return nullptr;
    for (const auto& proxy : proxies_) {
        if (proxy.id == id || proxy.objectId == id) return &proxy;
    }
    return nullptr;
}

std::vector<const CatalogueProxy*> Catalogue::proxiesOfUpstream(size_t upstream) const {
    std::vector<const CatalogueProxy*> out;
    for (const auto& proxy : proxies_) {
        if (proxy.upstream == upstream) out.push_back(&proxy);
    }
    return out;
}

// Every criterion must hold. An unset plan accepts all plans, and onlineOnly false accepts offline
// proxies too.
bool Catalogue::matches(const CatalogueProxy& proxy, const ProxyFilter& filter) {
    return fieldMatches(filter.countryCode, proxy.countryCode) && fieldMatches(filter.state, proxy.state) &&
           fieldMatches(filter.city, proxy.city) && fieldMatches(filter.zipCode, proxy.zipCode) &&
           fieldMatches(filter.isp, proxy.isp) && fieldMatches(filter.ip, proxy.ip) &&
           (!filter.plan || *filter.plan == proxy.plan) && (!filter.onlineOnly || proxy.online);
}

std::vector<const CatalogueProxy*> Catalogue::takeForConnect(const Account& account, const ProxyFilter& filter,
                                                             size_t count) {
    // Only online proxies are ever handed out, whatever the caller's filter says.
    ProxyFilter online = filter;
    online.onlineOnly = true;
    std::vector<const CatalogueProxy*> matching;
    for (const auto& proxy : proxies_) {
        if (matches(proxy, online)) matching.push_back(&proxy);
    }
    // When nothing matches or count is 0, the result is empty and the cursor is left untouched.
    if (matching.empty() || count == 0) return {};

    // The key covers the email and every filter text plus the plan, so each account and filter
    // pair rotates independently. onlineOnly is left out because it is always forced to true here.
    std::string key = account.email + '|' + filter.countryCode + '|' + filter.state + '|' + filter.city + '|' +
                      filter.zipCode + '|' + filter.isp + '|' + filter.ip + '|' +
                      (filter.plan ? std::to_string(*filter.plan) : "");
    // The matching list is built before taking the lock, so the lock guards only the cursor map.
    std::lock_guard lock(cursorMutex_);
    size_t& cursor = connectCursors_[key];
    std::vector<const CatalogueProxy*> out;
    // The count is capped at the number of matches, so one reply holds no duplicates. With 5
    // matches, cursor 3 and count 4, the reply takes entries 3, 4, 0 and 1, and the cursor becomes
    // (3+4)%5 = 2.
    for (size_t i = 0; i < std::min(count, matching.size()); ++i)
        out.push_back(matching[(cursor + i) % matching.size()]);
    cursor = (cursor + out.size()) % matching.size();
    return out;
}

std::vector<const CatalogueProxy*> Catalogue::list(const std::vector<size_t>& indexes, const ProxyFilter& filter,
                                                   size_t limit) const {
    std::vector<const CatalogueProxy*> out;
    for (size_t index : indexes) {
        // A limit of 0 means no cap. The check runs before matching, so the scan stops as soon as
        // the list is full.
        if (limit != 0 && out.size() >= limit) break;
        // Indexes are used without a bounds check, as the constructor's lists always hold valid
        // ones.
        if (matches(proxies_[index], filter)) out.push_back(&proxies_[index]);
    }
    return out;
}

}  // namespace zantaro::testbed
