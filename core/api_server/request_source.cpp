#include "api_server/request_source.h"

#include "proxy/wire/http_head_reading.h"
#include "utils/ip_address.h"
#include "whose_client.h"

#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>
#include <string_view>

namespace zantaro::core::api_server {

namespace asio = boost::asio;

namespace {

// The host of an authority ("host", "host:port", "[v6]" or "[v6]:port"),
// or nothing when it is not one: brackets that do not close or are followed
// by anything but a port, a port that is not digits.
struct AuthorityHost {
    std::string_view name;
    bool bracketed = false;
};
std::optional<AuthorityHost> hostOfAuthority(std::string_view authority) {
    AuthorityHost host;
    std::string_view rest;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = {authority.substr(1, close - 1), true};
        rest = authority.substr(close + 1);
    } else {
        const auto colon = authority.find(':');
        host.name = authority.substr(0, colon);
        if (colon != std::string_view::npos) rest = authority.substr(colon);
    }
    if (rest.empty()) return host;
    if (!rest.starts_with(':')) return std::nullopt;
    rest.remove_prefix(1);
    const bool digits = std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits) return std::nullopt;
    return host;
}

// The address a literal stands for: an IPv4 address written in IPv6 form,
// mapped (::ffff:127.0.0.1, which a browser writes [::ffff:7f00:1]) or in
// the old compatible form (::127.0.0.1), as that IPv4 address; a zone left
// out.
asio::ip::address addressItStandsFor(const asio::ip::address& literal) {
    if (literal.is_v4()) return literal;
    auto v6 = literal.to_v6();
    const auto bytes = v6.to_bytes();
    const bool compatible = std::all_of(bytes.begin(), bytes.begin() + 12, [](unsigned char b) { return b == 0; }) &&
                            !v6.is_loopback() && !v6.is_unspecified();
    if (v6.is_v4_mapped() || compatible) return asio::ip::address_v4({bytes[12], bytes[13], bytes[14], bytes[15]});
    v6.scope_id(0);
    return v6;
}

// Whether `host` writes `address` (a plain one) the one way the API does:
// IPv4 dotted, IPv6 in brackets as inet_ntop writes it (lower case, zeros
// shortened), neither in the other's form nor with a zone. A browser takes
// only 127.0.0.1, [::1] and localhost for this machine and sends a page's
// headers there; under any other spelling of the same address it sends a
// page's requests as bare as a script's.
bool writtenAsServed(const AuthorityHost& host, const asio::ip::address& address) {
    // Without brackets the name has no colon, so it parsed as IPv4, and
    // inet_pton takes IPv4 in its one dotted form only.
    if (!host.bracketed) return address.is_v4();
    return address.is_v6() && host.name == address.to_string();
}

// Whether `text` begins with `prefix` (lower case ASCII), in any case.
bool startsWithAnyCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char p, char t) {
               return p == (t >= 'A' && t <= 'Z' ? static_cast<char>(t - 'A' + 'a') : t);
           });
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
    if (headers.upgradeInsecureRequests) return std::string("Upgrade-Insecure-Requests");
    const bool browserAgent = std::any_of(headers.userAgents.begin(), headers.userAgents.end(),
                                          [](const std::string& agent) { return startsWithAnyCase(agent, "mozilla/"); });
    if (browserAgent) return std::string("User-Agent: Mozilla/");
    return std::nullopt;
}

// A request that gives away a browser only by what it sends everywhere (its
// User-Agent, a navigation's Upgrade-Insecure-Requests): all a browser sends
// to a name it does not trust, such as a network address, for an address
// the user opened and for a page's image alike.
bool bareBrowser(const RequestHeaders& headers) {
    return headers.secFetchSite.empty() && headers.secFetchMode.empty() && !headers.otherSecFetch &&
           !headers.origin && !headers.referer;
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
    const auto authority = hostOfAuthority(host);
    if (!authority) return std::string("the request's Host is not a host and port (Host)");
    const std::string_view name = authority->name;
    if (!authority->bracketed && boost::algorithm::iequals(name, "localhost")) {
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
    if (!literal) return std::string("the request names another machine (Host)");
    const auto address = addressItStandsFor(*literal);
    // A loopback address the API does not hold may be another account's.
    if (address.is_unspecified() || !served.holds(address)) {
        return std::string("the request names an address the API does not listen on (Host)");
    }
    if (writtenAsServed(*authority, address)) return std::nullopt;
    const std::string own = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
    return "the request writes the API's address otherwise than " + own +
           " (Host): a browser sends a web page's requests there as bare as a script's; call it at " + own;
}

Expected<RequestHeaders, UnreadHead> readHeaders(std::string_view head) {
    auto read = readRequestHead(head, BodyCodings::ChunkedOnly);
    if (!read) {
        const auto& refusal = read.error();
        std::string reason = refusal.why;
        if (!refusal.field.empty()) reason += " (" + refusal.field + ")";
        if (refusal.field == "Host") reason += "; send one, naming the API's address";
        return Unexpected{UnreadHead{refusal.status == 501, std::move(reason)}};
    }
    RequestHeaders headers;
    headers.host = std::string(read->host.value_or(""));
    headers.http11 = read->http11;
    constexpr std::string_view kSecFetch = "sec-fetch-";
    for (const auto& [name, value] : read->fields) {
        if (boost::algorithm::iequals(name, "origin")) {
            if (!headers.origin) headers.origin = std::string(value);
        } else if (boost::algorithm::iequals(name, "referer")) {
            if (!headers.referer) headers.referer = std::string(value);
        } else if (boost::algorithm::iequals(name, "user-agent")) {
            headers.userAgents.emplace_back(value);
        } else if (boost::algorithm::iequals(name, "upgrade-insecure-requests")) {
            headers.upgradeInsecureRequests = true;
        } else if (boost::algorithm::iequals(name, "upgrade")) {
            headers.upgrade = true;
        } else if (startsWithAnyCase(name, kSecFetch)) {
            const auto kind = name.substr(kSecFetch.size());
            if (boost::algorithm::iequals(kind, "site")) {
                headers.secFetchSite.emplace_back(value);
            } else if (boost::algorithm::iequals(kind, "mode")) {
                headers.secFetchMode.emplace_back(value);
            } else {
                headers.otherSecFetch = true;
            }
        }
    }
    return headers;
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
    // The user may have typed it, or a page's image may have asked it: a
    // read changes nothing, and the page cannot see the reply.
    if (bareBrowser(headers)) {
        if (effect == RouteEffect::ReadsOnly) return std::nullopt;
        return "a browser sent the request (" + *tell +
               "), as it does for a link clicked or an image on a page, and this endpoint binds, frees or spends; "
               "call it from a script or the application";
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
