/*
 * Registers the service-scope REST routes the application calls; most handlers capture the
 * Catalogue, AccountBook and ServiceState by reference, so those objects must outlive the router.
 * The four token-issuing routes (login, sign-up, social sign-in, refresh) all end in signInReply,
 * which looks the fresh access token back up in the book and returns the tokens with the account
 * record. Handlers wrapped in signedIn receive the caller's AccountView. Proxy actions resolve
 * "proxyId" to a catalogue index and map the book's ChangeOutcome onto an action reply. The proxy
 * list keeps per-account, per-query cursors in a mutex-guarded map owned through a shared_ptr,
 * while the filter lists and informational routes only read the catalogue or the content
 * functions.
 */
#include "testbed/rest/app_routes.h"

#include "testbed/rest/app_content.h"
#include "testbed/rest/envelope.h"
#include "testbed/rest/parameters.h"
#include "testbed/rest/service_routes.h"
#include "testbed/rest/sign_in_check.h"

#include <memory>
#include <mutex>
#include <set>

namespace zantaro::testbed {
namespace {

using Json = nlohmann::ordered_json;

// Page size of the proxy list when the request gives no "limit".
constexpr size_t DefaultListLimit = 33;
// Sent as the only element of "excludePages" in every proxy-list reply.
constexpr int64_t ExcludePagesMarker = 20;

// The proxy list's "notRepeat" cursors: successive pages of one account and
// filter turn through the matches instead of starting over.
struct ListCursors {
    // Serialises the read-and-advance of a cursor, since every list request shares this one
    // ListCursors.
    std::mutex mutex;
    // Keyed by "<account number>|<raw query string>", so any change to the query text, even
    // reordered parameters, starts a new cursor at 0; the value is the offset in the match list
    // where the next page begins.
    std::map<std::string, size_t> next;
};

// An empty pair means the credentials were refused (a 400 inside the envelope). Otherwise the
// account is found again by its new access token, so the record shows the state after sign-in or
// sign-up. A lookup miss is a 500, because the book has just issued that token.
RestResponse signInReply(const std::optional<TokenPair>& pair, const AccountBook& book, const Catalogue& catalogue) {
    if (!pair) return envelopeError(400, "Incorrect email or password");
    auto lookup = book.byAccessToken(pair->access.token);
    if (!lookup.view) return statusError(500, "The account vanished");
    Json result;
    result["tokens"] = content::tokenPair(*pair);
    result["account"] = content::accountRecord(*lookup.view, catalogue);
    return envelopeOk(std::move(result));
}

// A non-empty "deviceInfo" is required before the credentials are tried; its value is not used
// otherwise.
RestResponse login(const RestRequest& request, AccountBook& book, const Catalogue& catalogue) {
    auto parameters = request.parameters();
    if (parameter(parameters, "deviceInfo").empty()) return envelopeError(400, "Missing device information");
    return signInReply(book.signIn(parameter(parameters, "email"), parameter(parameters, "password")), book, catalogue);
}

// A Refusal from signUp keeps its own status and message; a TokenPair is answered exactly like a
// login.
RestResponse signUp(const RestRequest& request, AccountBook& book, const Catalogue& catalogue) {
    auto parameters = request.parameters();
    if (parameter(parameters, "deviceInfo").empty()) return envelopeError(400, "Missing device information");
    auto outcome = book.signUp(parameter(parameters, "email"), parameter(parameters, "password"));
    if (auto* refusal = std::get_if<Refusal>(&outcome)) return envelopeError(refusal->status, refusal->message);
    return signInReply(std::get<TokenPair>(outcome), book, catalogue);
}

RestResponse loginSocial(const RestRequest& request, AccountBook& book, const Catalogue& catalogue) {
    auto parameters = request.parameters();
    if (parameter(parameters, "deviceInfo").empty()) return envelopeError(400, "Missing device information");
    if (parameter(parameters, "provider") != "google") return envelopeError(400, "Unsupported provider");
    std::string token = parameter(parameters, "accessToken");
    static const std::string Prefix = SocialTokenPrefix;
    // rfind with position 0 matches the prefix only at the very start of the token.
    if (token.rfind(Prefix, 0) != 0 || token.find('@') == std::string::npos) {
        return envelopeError(400, "Invalid social token");
    }
    return signInReply(book.signInSocial(token.substr(Prefix.size())), book, catalogue);
}

// An unknown or revoked refresh token is a bare 401 status error, not an enveloped 400 like the
// sign-in failures.
RestResponse refreshTokens(const RestRequest& request, AccountBook& book, const Catalogue& catalogue) {
    auto parameters = request.parameters();
    if (parameter(parameters, "deviceInfo").empty()) return envelopeError(400, "Missing device information");
    auto pair = book.refresh(parameter(parameters, "refreshToken"));
    if (!pair) return statusError(401, "Invalid refresh token");
    return signInReply(pair, book, catalogue);
}

// The proxy a request names by "proxyId" ("id" or "_id"), as its index.
std::optional<size_t> namedProxy(const Parameters& parameters, const Catalogue& catalogue) {
    const CatalogueProxy* proxy = catalogue.proxyById(parameter(parameters, "proxyId"));
    if (!proxy) return std::nullopt;
    // The index is the pointer's distance from the start of catalogue.proxies(), so this needs
    // proxyById to return an element of that same vector.
    return static_cast<size_t>(proxy - catalogue.proxies().data());
}

// An empty outcome means success and replies with `done`. A 400 refusal becomes a failed action
// reply carrying the refusal's message; any other status becomes a plain status error.
RestResponse actionOutcome(const ChangeOutcome& outcome, const std::string& done) {
    if (!outcome) return actionReply(200, true, done);
    if (outcome->status == 400) return actionReply(400, false, outcome->message);
    return statusError(outcome->status, outcome->message);
}

// An unknown proxy id is answered with 404 before `change` runs, so the account book is only ever
// called with a valid catalogue index.
template <typename Change>
RestResponse proxyAction(const RestRequest& request, const Catalogue& catalogue, const std::string& done,
                         Change change) {
    auto parameters = request.parameters();
    auto index = namedProxy(parameters, catalogue);
    if (!index) return statusError(404, "Proxy not found");
    return actionOutcome(change(parameters, *index), done);
}

RestResponse listProxies(const RestRequest& request, const AccountView& view, const Catalogue& catalogue,
                         ListCursors& cursors) {
    auto parameters = request.parameters();
    ProxyFilter filter = proxyFilterFrom(parameters);
    // A "plan_id" that is present but not an integer is refused; when it is absent, the plan set
    // by proxyFilterFrom stays.
    if (std::string plan = parameter(parameters, "plan_id"); !plan.empty()) {
        filter.plan = parseInteger(plan);
        if (!filter.plan) return envelopeError(400, "Invalid plan_id");
    }
    size_t limit = DefaultListLimit;
    // A limit of 0 is accepted and yields an empty page; negative or non-numeric limits are
    // refused.
    if (std::string text = parameter(parameters, "limit"); !text.empty()) {
        auto value = parseInteger(text);
        if (!value || *value < 0) return envelopeError(400, "Invalid limit");
        limit = static_cast<size_t>(*value);
    }
    std::vector<size_t> matching;
    // Matches are kept as catalogue indexes in catalogue order, and pages follow that order.
    for (size_t i = 0; i < catalogue.proxies().size(); ++i) {
        if (Catalogue::matches(catalogue.proxies()[i], filter)) matching.push_back(i);
    }
    size_t start = 0;
    // The cursor only advances with notRepeat=1 and at least one match. The modulo keeps the start
    // in range even if there are fewer matches than on the last call. With 10 matches and limit 4,
    // pages start at 0, 4 and 8; the third page is 8,9,0,1 and the next start becomes (8+4)%10 =
    // 2.
    if (parameter(parameters, "notRepeat") == "1" && !matching.empty()) {
        std::string key = std::to_string(view.number) + '|' + request.query;
        std::lock_guard lock(cursors.mutex);
        size_t& next = cursors.next[key];
        start = next % matching.size();
        next = (start + std::min(limit, matching.size())) % matching.size();
    }
    Json proxies = Json::array();
    // The index wraps past the end, so a page has no duplicates but may continue from the
    // beginning. Without notRepeat, start is 0 and this is simply the first min(limit, matches).
    for (size_t i = 0; i < std::min(limit, matching.size()); ++i) {
        size_t index = matching[(start + i) % matching.size()];
        proxies.push_back(proxyListRecord(catalogue.proxies()[index], view.account, index));
    }
    Json result;
    result["proxies"] = std::move(proxies);
    result["excludePages"] = Json::array({ExcludePagesMarker});
    return envelopeOk(std::move(result));
}

// The proxy field that listPlaces collects.
enum class Place { State, City, Isp, ZipCode };

// The distinct places of one country's proxies, sorted. ZIP codes that read
// as plain numbers go out as integers, as the service sends them.
RestResponse listPlaces(const RestRequest& request, const Catalogue& catalogue, Place place) {
    auto parameters = request.parameters();
    std::string country = parameter(parameters, "countryCode");
    if (country.empty()) return envelopeError(400, "countryCode is required");
    ProxyFilter filter;
    filter.countryCode = country;
    // The set removes duplicates and sorts by bytes, and the reply keeps that order even for
    // numeric ZIP codes: "10" comes before "9".
    std::set<std::string> names;
    for (const auto& proxy : catalogue.proxies()) {
        if (!Catalogue::matches(proxy, filter)) continue;
        switch (place) {
            case Place::State:
                names.insert(proxy.state);
                break;
            case Place::City:
                names.insert(proxy.city);
                break;
            case Place::Isp:
                names.insert(proxy.isp);
                break;
            case Place::ZipCode:
                names.insert(proxy.zipCode);
                break;
        }
    }
    Json result = Json::array();
    for (const auto& name : names) {
        auto number = parseInteger(name);
        // A ZIP with a leading zero stays a string so the zero is kept: "10115" goes out as 10115,
        // "01067" as "01067".
        if (place == Place::ZipCode && number && name.front() != '0') {
            result.push_back(*number);
        } else {
            result.push_back(name);
        }
    }
    return envelopeOk(std::move(result));
}

// Codes from every proxy, unfiltered, deduplicated and sorted; no sign-in or parameters are
// needed.
RestResponse listCountries(const Catalogue& catalogue) {
    std::set<std::string> codes;
    for (const auto& proxy : catalogue.proxies()) codes.insert(proxy.countryCode);
    Json result = Json::array();
    for (const auto& code : codes) result.push_back(code);
    return envelopeOk(std::move(result));
}

// A missing, non-numeric, zero or negative "limit" all give 0, which is passed on to appVersions
// as is.
size_t parsedLimit(const Parameters& parameters) {
    auto value = parseInteger(parameter(parameters, "limit"));
    return value && *value > 0 ? static_cast<size_t>(*value) : 0;
}

}  // namespace

void addAppRoutes(Router& router, const Catalogue& catalogue, AccountBook& book, const ServiceState& service) {
    // One cursor store for each call of addAppRoutes; the list handler holds a copy of the
    // shared_ptr, so the store lives as long as the router keeps that handler.
    auto cursors = std::make_shared<ListCursors>();
    const auto Device = DeviceHeader::NotAsked;
    // Every route added here is registered in Service scope.
    auto add = [&](const char* method, const char* path, RestHandler handler) {
        router.add(method, path, RouteScope::Service, std::move(handler));
    };

    // These handlers capture book and catalogue by reference and use them on every request.
    add("POST", paths::Login, [&](const RestRequest& request) { return login(request, book, catalogue); });
    add("POST", paths::Register, [&](const RestRequest& request) { return signUp(request, book, catalogue); });
    add("POST", paths::LoginSocial, [&](const RestRequest& request) { return loginSocial(request, book, catalogue); });
    add("POST", paths::RefreshTokens,
        [&](const RestRequest& request) { return refreshTokens(request, book, catalogue); });

    // signedIn wraps the inner handler, which is called with the caller's AccountView.
    add("GET", paths::UserInfo, signedIn(book, Device, [&catalogue](const RestRequest&, const AccountView& view) {
            return envelopeOk(content::accountRecord(view, catalogue));
        }));
    add("GET", paths::ListByAccount,
        signedIn(book, Device, [&catalogue, cursors](const RestRequest& request, const AccountView& view) {
            return listProxies(request, view, catalogue, *cursors);
        }));
    add("POST", paths::AddFavorite,
        signedIn(book, Device, [&catalogue, &book](const RestRequest& request, const AccountView& view) {
            // The inner lambda captures `view` by reference; it runs inside proxyAction before the
            // outer handler returns, so the reference is still valid.
            return proxyAction(request, catalogue, "Added to favorites",
                               [&](const Parameters&, size_t index) { return book.addFavourite(view.number, index); });
        }));
    add("POST", paths::RemoveFavorite,
        signedIn(book, Device, [&catalogue, &book](const RestRequest& request, const AccountView& view) {
            return proxyAction(request, catalogue, "Removed from favorites", [&](const Parameters&, size_t index) {
                return book.removeFavourite(view.number, index);
            });
        }));
    add("POST", paths::UpdateFavorite,
        signedIn(book, Device, [&catalogue, &book](const RestRequest& request, const AccountView& view) {
            return proxyAction(request, catalogue, "Note saved", [&](const Parameters& parameters, size_t index) {
                return book.setNote(view.number, index, parameter(parameters, "note"));
            });
        }));
    add("POST", paths::Refund,
        signedIn(book, Device, [&catalogue, &book](const RestRequest& request, const AccountView& view) {
            // The proxy is resolved first, so an unknown proxy is a 404 even when "plan" is bad. A
            // non-integer plan is refused with 400 before the book is called.
            return proxyAction(request, catalogue, "Refund requested",
                               [&](const Parameters& parameters, size_t index) -> ChangeOutcome {
                                   auto plan = parseInteger(parameter(parameters, "plan"));
                                   if (!plan) return Refusal{400, "Invalid plan"};
                                   return book.refund(view.number, index, *plan);
                               });
        }));
    add("POST", paths::ApplyShareCode,
        signedIn(book, Device, [&book](const RestRequest& request, const AccountView& view) {
            auto parameters = request.parameters();
            return actionOutcome(book.applyShareCode(view.number, parameter(parameters, "code")),
                                 "The share code was applied");
        }));

    add("GET", paths::ListCountry, [&catalogue](const RestRequest&) { return listCountries(catalogue); });
    add("GET", paths::ListState,
        [&catalogue](const RestRequest& request) { return listPlaces(request, catalogue, Place::State); });
    add("GET", paths::ListCity,
        [&catalogue](const RestRequest& request) { return listPlaces(request, catalogue, Place::City); });
    add("GET", paths::ListIsp,
        [&catalogue](const RestRequest& request) { return listPlaces(request, catalogue, Place::Isp); });
    add("GET", paths::ListZipcode,
        [&catalogue](const RestRequest& request) { return listPlaces(request, catalogue, Place::ZipCode); });

    add("GET", paths::AppVersions, [&service](const RestRequest& request) {
        auto parameters = request.parameters();
        return envelopeOk(
            content::appVersions(parameter(parameters, "language"), parsedLimit(parameters), service.updateUrl()));
    });
    add("GET", paths::Help, [](const RestRequest& request) {
        return envelopeOk(content::helpEntries(parameter(request.parameters(), "language"), request.header("Host")));
    });
    // One icon route per help id, from 1 up to the first id without an icon, so ids after a gap
    // are not served. `icon` is destroyed after each iteration, so this relies on router.add
    // keeping its own copy of the path.
    for (int64_t id = 1; !content::helpIcon(id).empty(); ++id) {
        const std::string icon = "/help/icons/" + std::to_string(id) + ".svg";
        // `id` is captured by value, so each route serves its own icon, generated again on every
        // request.
        add("GET", icon.c_str(), [id](const RestRequest&) {
            return RestResponse{200, "image/svg+xml", content::helpIcon(id)};
        });
    }
    add("GET", paths::Promotions, [](const RestRequest& request) {
        return envelopeOk(content::promotions(parameter(request.parameters(), "language"), request.header("Host")));
    });
    // Only banner ids 7 and 8 have routes.
    add("GET", "/banners/7.svg",
        [](const RestRequest&) { return RestResponse{200, "image/svg+xml", content::promotionBanner(7)}; });
    add("GET", "/banners/8.svg",
        [](const RestRequest&) { return RestResponse{200, "image/svg+xml", content::promotionBanner(8)}; });
    // No sign-in is needed, but "deviceInfo" is still required.
    add("GET", paths::PlanList, [&catalogue](const RestRequest& request) {
        if (parameter(request.parameters(), "deviceInfo").empty()) {
            return envelopeError(400, "Missing device information");
        }
        return envelopeOk(content::planKinds(catalogue));
    });
    add("GET", paths::UserIp, [](const RestRequest&) { return envelopeOk(content::userIp()); });
    // Sent without the envelope, as the bare JSON of the public IP service.
    add("GET", paths::IpInformation, [](const RestRequest&) { return jsonResponse(200, content::ipInformation()); });
}

}  // namespace zantaro::testbed
