// Proxies of the service as the three proxy tables show them, pages of a list
// reply, and the filter of one list request.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "service/models/json_reader.h"
#include "service/models/json_writer.h"
#include "service/models/uuid.h"

namespace zantaro::models {

// One proxy row. Its JSON keys are the field names; `uuid` and `port` are the
// application's own and never appear in JSON.
struct ProxyModel {
    Uuid uuid = Uuid::random();  // row identity, new for every value made
    std::optional<std::string> id;
    std::optional<std::string> isp;
    std::optional<std::string> zipCode;
    std::optional<std::string> ip;
    std::optional<std::string> city;
    std::optional<std::string> state;
    std::optional<std::string> countryName;
    std::optional<std::string> countryCode;
    std::optional<bool> isFavorite;
    std::optional<bool> isOnline;
    std::optional<int64_t> ping;  // absent when the service measured none
    std::optional<int64_t> dateAdded;
    std::optional<int64_t> plan;
    std::optional<std::string> port;   // the local port, filled by the Today list
    std::optional<int64_t> createdAt;  // seconds since 1970 UTC
    std::optional<std::string> note;

    template <class Self, class Fields>
    static void fields(Self& self, Fields& f) {
        f("id", self.id);
        f("isp", self.isp);
        f("zipCode", self.zipCode);
        f("ip", self.ip);
        f("city", self.city);
        f("state", self.state);
        f("countryName", self.countryName);
        f("countryCode", self.countryCode);
        f("isFavorite", self.isFavorite);
        f("isOnline", self.isOnline);
        f("ping", self.ping);
        f("dateAdded", self.dateAdded);
        f("plan", self.plan);
        f("createdAt", self.createdAt);
        f("note", self.note);
    }

    // The service sends 0 for a proxy it could not measure; that is no ping.
    void afterDecode() {
        if (ping == 0) ping.reset();
    }

    // The same proxy: equal `id` and equal `ip`; no other field takes part.
    bool operator==(const ProxyModel& other) const { return id == other.id && ip == other.ip; }
};

// One page of a list reply; also the pending refund-error list.
struct ProxyResult {
    std::optional<std::vector<ProxyModel>> proxies;
    std::optional<std::vector<int64_t>> excludePages;

    template <class Self, class Fields>
    static void fields(Self& self, Fields& f) {
        f("proxies", self.proxies);
        f("excludePages", self.excludePages);
    }
};

// The filter of one list request; the list screens set the filters they use.
struct ProxyParamRequest {
    explicit ProxyParamRequest(int64_t excludePagesNumber) : excludePages(excludePagesNumber) {}

    std::optional<int64_t> limit;
    std::optional<std::string> countryCode;
    std::optional<std::string> state;
    std::optional<std::string> city;
    std::optional<std::string> isp;
    std::optional<std::string> zipCode;
    std::optional<std::string> ip;
    std::optional<int64_t> excludePages;  // carried over from the previous page; never sent
    std::optional<bool> notRepeat;
    std::optional<int64_t> time;
    std::optional<int64_t> planId;
    std::optional<bool> isOnline;
};

// The three list endpoints; each sends its own subset of the filter.
enum class ProxyListKind { proxyList, favorites, today };

// The filter's request parameters for one list endpoint, by key (sorted, as
// the form encoder writes them). A present empty text is sent with an empty value.
std::map<std::string, std::string> encodeFilterParameters(const ProxyParamRequest& request, ProxyListKind kind);

}  // namespace zantaro::models
