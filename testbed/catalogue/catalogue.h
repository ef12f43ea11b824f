// The service's seeded data: accounts with tokens, plans, proxies across
// countries, states, cities, ISPs and ZIP codes, and each account's Today and
// favourite lists. The same seed always gives the same catalogue, so tests may
// rely on it.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zantaro::testbed {

struct CatalogueProxy {
    std::string id;        // the service's proxy id ("id")
    std::string objectId;  // the record id ("_id"), 24 hexadecimal digits
    std::string ip;        // its public address (documentation ranges: never contacted)
    std::string isp;
    std::string zipCode;
    std::string city;
    std::string state;
    std::string countryName;
    std::string countryCode;
    int64_t plan = 1;
    bool online = true;
    int64_t ping = 0;
    int64_t createdAt = 0;  // seconds since 1970
    size_t upstream = 0;    // index of the upstream server that carries it
    std::string username;   // its login on that upstream server
    std::string password;
};

struct Plan {
    int64_t id = 0;
    std::string name;
    int64_t ipLimit = 0;
};

struct Account {
    std::string email;
    std::string password;
    std::string accessToken;
    std::string refreshToken;
    std::string name;
    std::vector<int64_t> plans;
    std::vector<size_t> today;       // indexes into the proxies
    std::vector<size_t> favourites;  // indexes into the proxies
    std::map<size_t, std::string> notes;
    bool insufficientBalance = false;  // every connect request is refused
    // The first Today entry reads as issued a moment before each list
    // request, so that a user can try its refund (taken within a minute).
    bool freshTodayEntry = false;
};

struct CatalogueOptions {
    size_t proxies = 300;
    size_t upstreams = 3;
    uint64_t seed = 20240601;
};

// Empty texts match everything; texts compare without regard to letter case.
struct ProxyFilter {
    std::string countryCode;
    std::string state;
    std::string city;
    std::string zipCode;
    std::string isp;
    std::string ip;
    std::optional<int64_t> plan;
    bool onlineOnly = false;
};

class Catalogue {
public:
    explicit Catalogue(const CatalogueOptions& options = {});

    const std::vector<CatalogueProxy>& proxies() const { return proxies_; }
    const std::vector<Account>& accounts() const { return accounts_; }
    const std::vector<Plan>& plans() const { return plans_; }
    size_t upstreamCount() const { return upstreams_; }

    // The account whose access token this is, or none.
    const Account* accountByToken(std::string_view token) const;
    const Account& demoAccount() const { return accounts_.front(); }

    // By "id" or by "_id".
    const CatalogueProxy* proxyById(std::string_view id) const;
    std::vector<const CatalogueProxy*> proxiesOfUpstream(size_t upstream) const;

    static bool matches(const CatalogueProxy& proxy, const ProxyFilter& filter);

    // `count` online proxies for a connect request. Successive requests of an
    // account with the same filter turn through the matches, as the service
    // hands out fresh proxies.
    std::vector<const CatalogueProxy*> takeForConnect(const Account& account, const ProxyFilter& filter, size_t count);

    // The account's Today (or favourite) list after the filter, at most `limit`
    // entries (0: all).
    std::vector<const CatalogueProxy*> list(const std::vector<size_t>& indexes, const ProxyFilter& filter,
                                            size_t limit) const;

private:
    size_t upstreams_;
    std::vector<CatalogueProxy> proxies_;
    std::vector<Plan> plans_;
    std::vector<Account> accounts_;

    std::mutex cursorMutex_;
    std::map<std::string, size_t> connectCursors_;
};

}  // namespace zantaro::testbed
