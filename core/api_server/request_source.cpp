#include "api_server/request_source.h"

#include "utils/ip_address.h"
#include "whose_client.h"

#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>
#include <string_view>

namespace zantaro::core::api_server {

namespace asio = boost::asio;

namespace {

// The host of an authority ("host", "host:port", "[v6]" or "[v6]:port");
// empty when the brackets do not close as they should.
std::string_view hostOfAuthority(std::string_view authority) {
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return {};
        const std::string_view rest = authority.substr(close + 1);
        if (!rest.empty() && !rest.starts_with(':')) return {};
        return authority.substr(1, close - 1);
    }
    return authority.substr(0, authority.find(':'));
}

// A `Sec-Fetch-Site` value as a refusal names it: only the values browsers
// send, never what a request made up.
std::string siteWord(const std::string& site) {
    const bool known = site == "none" || site == "same-origin" || site == "same-site" || site == "cross-site";
    return known ? site : std::string("other");
}

// The first header by which a browser gives itself away, as a refusal names
// it; nothing for a script's request.
std::optional<std::string> browserTell(const RequestHeaders& headers) {
    if (!headers.secFetchSite.empty()) {
        const auto given = std::find_if(headers.secFetchSite.begin(), headers.secFetchSite.end(),
                                        [](const std::string& site) { return site != "none"; });
        return "Sec-Fetch-Site: " + siteWord(given == headers.secFetchSite.end() ? "none" : *given);
    }
    if (headers.origin) return std::string("Origin");
    if (headers.referer) return std::string("Referer");
    if (!headers.secFetchMode.empty()) return std::string("Sec-Fetch-Mode");
    if (headers.otherSecFetch) return std::string("Sec-Fetch-*");
    return std::nullopt;
}

// An address the user opened in the browser: typed, a bookmark, or a link
// another program handed to it; never a page's doing.
bool openedByHand(const RequestHeaders& headers) {
    return headers.secFetchSite == std::vector<std::string>{"none"} &&
           headers.secFetchMode == std::vector<std::string>{"navigate"} && !headers.origin && !headers.referer;
}

}  // namespace

bool ServedNames::holds(const asio::ip::address& wanted) const {
    const auto address = unmapped(wanted);
    return std::any_of(addresses_.begin(), addresses_.end(), [&address](const asio::ip::address& served) {
        return served.is_unspecified() ? served.is_v4() == address.is_v4() : unmapped(served) == address;
    });
}

bool ServedNames::holdsLocalhost() const {
    return holds(asio::ip::address_v4::loopback()) && holds(asio::ip::address_v6::loopback());
}

std::optional<asio::ip::address> ServedNames::localhostsOtherHalf() const {
    const bool v4 = holds(asio::ip::address_v4::loopback());
    if (v4 == holds(asio::ip::address_v6::loopback())) return std::nullopt;
    if (v4) return asio::ip::address_v6::loopback();
    return asio::ip::address_v4::loopback();
}

std::optional<std::string> foreignHost(const std::string& host, const ServedNames& served) {
    if (host.empty()) return std::nullopt;  // HTTP/1.0 clients may send none
    const std::string_view name = hostOfAuthority(host);
    if (boost::algorithm::iequals(name, "localhost")) {
        if (served.holdsLocalhost()) return std::nullopt;
        if (const auto missing = served.localhostsOtherHalf()) {
            const std::string held = missing->is_v6() ? "127.0.0.1" : "[::1]";
            return "the request names localhost (Host), the API's name only while it holds its port on " +
                   missing->to_string() + " as well as on " + held + ", and it does not hold " + missing->to_string() +
                   " (the log says why); call it at " + held;
        }
        return std::string("the request names localhost, where the API does not listen (Host)");
    }
    const auto literal = ipLiteral(name);
    if (literal && served.holds(*literal)) return std::nullopt;
    // A loopback address the API does not hold may be another account's.
    if (literal) return std::string("the request names an address the API does not listen on (Host)");
    return std::string("the request names another machine (Host)");
}

std::optional<std::string> webPageRefusal(const RequestHeaders& headers, const ServedNames& served,
                                          RouteEffect effect) {
    if (auto foreign = foreignHost(headers.host, served)) return foreign;
    // A WebSocket handshake carries no `Sec-Fetch-*`, and its Origin is
    // that of whichever page opened it.
    if (headers.upgrade) {
        return "the request asks to switch protocols (Upgrade), as a web page's WebSocket does; the API speaks "
               "plain HTTP only";
    }
    const auto tell = browserTell(headers);
    if (!tell) return std::nullopt;
    if (openedByHand(headers)) {
        if (effect == RouteEffect::ReadsOnly) return std::nullopt;
        return "a browser opened the address (Sec-Fetch-Site: none, Sec-Fetch-Mode: navigate), as a click on a "
               "link does, and this endpoint binds, frees or spends; call it from a script or the application";
    }
    return "a web page or browser sent the request (" + *tell + "); call it from a script or the application";
}

ConnectionPeer connectionPeer(const asio::ip::tcp::endpoint& local, const asio::ip::tcp::endpoint& remote) {
    const auto verdict = net::whoseClient(net::Listener::LocalApi, local, remote);
    ConnectionPeer peer{unmapped(remote.address()).to_string(), verdict.refusal, verdict.own};
    if (unmapped(local.address()).is_loopback()) {
        peer.name = verdict.owner.uid ? "uid " + std::to_string(*verdict.owner.uid) : "an account not named";
    }
    if (peer.refusal) *peer.refusal += "; the API serves only the account it runs under";
    return peer;
}

}  // namespace zantaro::core::api_server
