#include "api_server/request_source.h"

#include "socket_owner.h"
#include "utils/ip_address.h"

#include <string_view>

namespace zantaro::core::api_server {

namespace asio = boost::asio;

namespace {

// A name of this machine that a page elsewhere cannot make a browser use for
// it: loopback, or the address the API serves.
bool isServedName(std::string_view host, const asio::ip::address& served) {
    if (host == "localhost") return true;
    const auto literal = ipLiteral(host);
    if (!literal) return false;
    const auto address = unmapped(*literal);
    return address.is_loopback() || served.is_unspecified() || address == unmapped(served);
}

// "host", "host:port", "[v6]" or "[v6]:port" -> host.
std::string_view hostPart(std::string_view value) {
    if (!value.empty() && value.front() == '[') {
        const auto close = value.find(']');
        return close == std::string_view::npos ? std::string_view{} : value.substr(1, close - 1);
    }
    return value.substr(0, value.find(':'));
}

// Whether the URL `url` ("scheme://host[:port][/path...]") names a served
// host. Anything else, "null" and other opaque origins included, does not.
bool namesServedHost(std::string_view url, const asio::ip::address& served) {
    const auto scheme = url.find("://");
    if (scheme == std::string_view::npos) return false;
    std::string_view authority = url.substr(scheme + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    return isServedName(hostPart(authority), served);
}

}  // namespace

bool acceptableHost(const std::string& host, const asio::ip::address& served) {
    if (host.empty()) return true;  // HTTP/1.0 clients may send none
    return isServedName(hostPart(host), served);
}

bool acceptableOrigin(const std::string& origin, const asio::ip::address& served) {
    if (origin.empty()) return true;  // not a browser page
    return namesServedHost(origin, served);
}

std::optional<std::string> webPageRefusal(const RequestHeaders& headers, const asio::ip::address& served) {
    if (!acceptableHost(headers.host, served)) return "the request names another machine (Host)";
    for (const auto& site : headers.secFetchSite) {
        // Sent by browsers alone: "none" is the user's own navigation, and
        // "same-origin" a page the API itself served.
        if (site == "none" || site == "same-origin") continue;
        const bool known = site == "same-site" || site == "cross-site";
        return "a web page sent the request (Sec-Fetch-Site: " + (known ? site : std::string("other")) + ")";
    }
    if (!acceptableOrigin(headers.origin, served)) return "a web page of another host sent the request (Origin)";
    if (!headers.referer.empty() && !namesServedHost(headers.referer, served)) {
        return "a web page of another host sent the request (Referer)";
    }
    return std::nullopt;
}

std::optional<std::string> otherAccountRefusal(const asio::ip::tcp::endpoint& local,
                                               const asio::ip::tcp::endpoint& remote) {
    if (!unmapped(local.address()).is_loopback()) return std::nullopt;
    auto refused = net::notOwnAccountsClient(local, remote);
    if (refused) *refused += "; the API serves only the account it runs under";
    return refused;
}

}  // namespace zantaro::core::api_server
