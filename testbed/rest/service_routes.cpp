/*
 * Registers the service's six REST routes and builds their replies from the catalogue, the account
 * book and the service state. Each handler is wrapped by signedIn with the book and a
 * device-header mode, and receives the request with an AccountView. That view's account drives
 * balance checks, list contents, favourites and notes. Connect replies pair each proxy with its
 * upstream address, and list replies use proxyListRecord. Parameters come from
 * RestRequest::parameters, so fields from both the query and a form body count.
 */
#include "testbed/rest/service_routes.h"

#include "testbed/rest/envelope.h"
#include "testbed/rest/parameters.h"
#include "testbed/rest/sign_in_check.h"

#include <chrono>
#include <optional>
#include <variant>

namespace zantaro::testbed {
namespace {

using Json = nlohmann::ordered_json;

// A larger "number" is clamped, so a request for 250 yields at most 100 records.
constexpr size_t MaxConnectNumber = 100;

Json proxyRecord(const CatalogueProxy& proxy) {
    Json record;
    record["countryCode"] = proxy.countryCode;
    record["countryName"] = proxy.countryName;
    record["state"] = proxy.state;
    record["city"] = proxy.city;
    record["zipCode"] = proxy.zipCode;
    record["id"] = proxy.id;
    record["ip"] = proxy.ip;
    record["isp"] = proxy.isp;
    // "_id" carries objectId, which is separate from "id".
    record["_id"] = proxy.objectId;
    return record;
}

Json connectRecord(const CatalogueProxy& proxy, const std::vector<UpstreamAddress>& upstreams) {
    // at throws std::out_of_range when proxy.upstream has no entry, and RestServer::answer turns
    // that into a 500 reply.
    const UpstreamAddress& upstream = upstreams.at(proxy.upstream);
    Json server;
    server["region"] = upstream.region;
    server["ip"] = upstream.ip;
    server["username"] = proxy.username;
    server["password"] = proxy.password;
    server["httpPort"] = upstream.httpPort;
    server["socksPort"] = upstream.socksPort;
    server["proxyId"] = proxy.id;
    server["id"] = upstream.serverId;
    server["isOnline"] = proxy.online;
    Json record;
    record["proxy"] = proxyRecord(proxy);
    record["server"] = std::move(server);
    return record;
}

}  // namespace

// Filter fields shared by the list and multiple-connect requests; "plan" and
// the count are read by the callers.
ProxyFilter proxyFilterFrom(const Parameters& parameters) {
    // Missing fields come out as "", which is what parameter gives for absent keys.
    ProxyFilter filter;
    filter.countryCode = parameter(parameters, "countryCode");
    filter.state = parameter(parameters, "state");
    filter.city = parameter(parameters, "city");
    filter.zipCode = parameter(parameters, "zipCode");
    filter.isp = parameter(parameters, "isp");
    filter.ip = parameter(parameters, "ip");
    return filter;
}

namespace {

// How long before the request the fresh Today entry was issued.
constexpr int64_t FreshEntryAge = 5;

int64_t secondsNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

nlohmann::ordered_json proxyListRecord(const CatalogueProxy& proxy, const Account& account, size_t index) {
    Json record;
    record["id"] = proxy.id;
    record["isp"] = proxy.isp;
    record["ip"] = proxy.ip;
    record["zipCode"] = proxy.zipCode;
    record["city"] = proxy.city;
    record["state"] = proxy.state;
    record["countryName"] = proxy.countryName;
    record["countryCode"] = proxy.countryCode;
    // favourites holds catalogue indexes, so index must be the proxy's position in
    // catalogue.proxies().
    bool favourite = std::find(account.favourites.begin(), account.favourites.end(), index) != account.favourites.end();
    record["isFavorite"] = favourite;
    record["isOnline"] = proxy.online;
    record["ping"] = proxy.ping;
    record["plan"] = proxy.plan;
    record["createdAt"] = proxy.createdAt;
    // "note" appears only for proxies the account has a note for; otherwise the key is absent.
    if (auto note = account.notes.find(index); note != account.notes.end()) record["note"] = note->second;
    return record;
}

namespace {

RestResponse requestConnect(const RestRequest& request, const AccountView& view, Catalogue& catalogue,
                            const std::vector<UpstreamAddress>& upstreams) {
    auto parameters = request.parameters();
    const Account& account = view.account;

    std::string proxyId = parameter(parameters, "proxyId");
    // Checks run in this order, so a missing proxyId or a bad plan is reported even for an account
    // with insufficient balance.
    if (proxyId.empty()) return envelopeError(400, "proxyId is required");
    std::string plan = parameter(parameters, "plan");
    // plan is only checked here for being a decimal integer: "abc" fails and an empty value
    // passes.
    if (!plan.empty() && !parseInteger(plan)) return envelopeError(400, "Invalid plan");
    if (account.insufficientBalance) return envelopeError(400, "Insufficient Balance");
    const CatalogueProxy* proxy = catalogue.proxyById(proxyId);
    if (!proxy) return envelopeError(404, "Proxy not found");
    return envelopeOk(connectRecord(*proxy, upstreams));
}

RestResponse requestMultipleConnect(const RestRequest& request, const AccountView& view, Catalogue& catalogue,
                                    const std::vector<UpstreamAddress>& upstreams) {
    auto parameters = request.parameters();
    const Account& account = view.account;

    ProxyFilter filter = proxyFilterFrom(parameters);
    std::string plan = parameter(parameters, "plan");
    if (!plan.empty()) {
        // parseInteger gives none for text that is not decimal, and the empty filter.plan then
        // signals the error.
        filter.plan = parseInteger(plan);
        if (!filter.plan) return envelopeError(400, "Invalid plan");
    }
    size_t number = 1;
    if (std::string text = parameter(parameters, "number"); !text.empty()) {
        auto value = parseInteger(text);
        // "0", "-3" or "x" give 400. Without a number, one proxy is asked for.
        if (!value || *value < 1) return envelopeError(400, "Invalid number");
        number = std::min<size_t>(static_cast<size_t>(*value), MaxConnectNumber);
    }
    if (account.insufficientBalance) return envelopeError(400, "Insufficient Balance");

    Json result = Json::array();
    // The reply may hold fewer records than number; an empty array still counts as success.
    for (const CatalogueProxy* proxy : catalogue.takeForConnect(account, filter, number)) {
        result.push_back(connectRecord(*proxy, upstreams));
    }
    return envelopeOk(std::move(result));
}

RestResponse listByAccount(const RestRequest& request, const AccountView& view, const Catalogue& catalogue,
                           bool favourites) {
    auto parameters = request.parameters();
    const Account& account = view.account;

    ProxyFilter filter = proxyFilterFrom(parameters);
    std::string online = parameter(parameters, "isOnline");
    // Only "1" and "true" turn on the filter. Any other value, such as "yes", means all proxies.
    filter.onlineOnly = online == "1" || online == "true";
    size_t limit = 0;
    if (std::string text = parameter(parameters, "limit"); !text.empty()) {
        auto value = parseInteger(text);
        // Without a limit the value 0 is passed to catalogue.list unchanged.
        if (!value || *value < 0) return envelopeError(400, "Invalid limit");
        limit = static_cast<size_t>(*value);
    }
    const auto& indexes = favourites ? account.favourites : account.today;
    // Applies only to the Today list, and only when the account flags a fresh entry and its today
    // list is not empty.
    const bool freshFirst = !favourites && account.freshTodayEntry && !account.today.empty();
    Json result = Json::array();
    for (const CatalogueProxy* proxy : catalogue.list(indexes, filter, limit)) {
        // Recovers the catalogue index by pointer subtraction, which holds only while list returns
        // pointers into catalogue.proxies().
        auto index = static_cast<size_t>(proxy - catalogue.proxies().data());
        result.push_back(proxyListRecord(*proxy, account, index));
        // The first Today entry reports being issued FreshEntryAge seconds before now: at a clock
        // of 1000 seconds it shows 995.
        if (freshFirst && index == account.today.front()) result.back()["createdAt"] = secondsNow() - FreshEntryAge;
    }
    return envelopeOk(std::move(result));
}

RestResponse getConfig(const ServiceState& state) {
    return envelopeOk(state.config());
}

RestResponse updateMetrics(const RestRequest& request, ServiceState& state) {
    // Parsing runs with exceptions off, so malformed JSON yields a discarded value instead of
    // throwing. A valid object rather than an array is refused too.
    auto entries = nlohmann::json::parse(request.body, nullptr, false);
    if (entries.is_discarded() || !entries.is_array()) return envelopeError(400, "Invalid metrics");
    state.addMetricReports(entries);
    // The result is null, so the envelope only reports that the metrics were accepted.
    return envelopeOk(nullptr);
}

}  // namespace

// The lambdas capture catalogue, upstreams and state by reference, so all three must outlive the
// router.
void addServiceRoutes(Router& router, Catalogue& catalogue, AccountBook& book, ServiceState& state,
                      const std::vector<UpstreamAddress>& upstreams) {
    // The connect, config and metrics routes take Device; only the two list routes take
    // ListDevice.
    const auto Device = DeviceHeader::Required;
    // The application asks for the same two lists without the device header.
    const auto ListDevice = DeviceHeader::NotAsked;
    router.add("POST", paths::RequestConnect, RouteScope::Service,
               signedIn(book, Device, [&catalogue, &upstreams](const RestRequest& request, const AccountView& account) {
                   return requestConnect(request, account, catalogue, upstreams);
               }));
    router.add("POST", paths::RequestMultipleConnect, RouteScope::Service,
               signedIn(book, Device, [&catalogue, &upstreams](const RestRequest& request, const AccountView& account) {
                   return requestMultipleConnect(request, account, catalogue, upstreams);
               }));
    router.add("GET", paths::ListToday, RouteScope::Service,
               signedIn(book, ListDevice, [&catalogue](const RestRequest& request, const AccountView& account) {
                   return listByAccount(request, account, catalogue, false);
               }));
    router.add("GET", paths::ListFavorite, RouteScope::Service,
               signedIn(book, ListDevice, [&catalogue](const RestRequest& request, const AccountView& account) {
                   return listByAccount(request, account, catalogue, true);
               }));
    router.add("GET", paths::GetConfig, RouteScope::Service,
               signedIn(book, Device, [&state](const RestRequest&, const AccountView&) { return getConfig(state); }));
    router.add("POST", paths::UpdateMetrics, RouteScope::Service,
               signedIn(book, Device, [&state](const RestRequest& request, const AccountView&) {
                   return updateMetrics(request, state);
               }));
}

}  // namespace zantaro::testbed
