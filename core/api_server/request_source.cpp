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

// An authority ("host", "host:port", "[v6]" or "[v6]:port") split in two;
// the port is empty when the authority gives none.
struct Authority {
    std::string_view host;
    std::string_view port;
};

Authority splitAuthority(std::string_view value) {
    if (!value.empty() && value.front() == '[') {
        const auto close = value.find(']');
        if (close == std::string_view::npos) return {};
        const std::string_view rest = value.substr(close + 1);
        if (!rest.empty() && !rest.starts_with(':')) return {};
        return {value.substr(1, close - 1), rest.substr(rest.empty() ? 0 : 1)};
    }
    const auto colon = value.find(':');
    if (colon == std::string_view::npos) return {value, {}};
    return {value.substr(0, colon), value.substr(colon + 1)};
}

// The port an http URL's authority names: 80 when it names none; nothing for
// anything but a decimal port, so "10101@attacker.example" is no port.
std::optional<unsigned> httpPort(std::string_view port) {
    if (port.empty()) return 80;
    if (port.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (const char c : port) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value;
}

// Whether the URL `url` ("scheme://host[:port][/path...]") is of the API's
// own origin. Anything else, "null" and other opaque origins included, is not.
bool namesOwnOrigin(std::string_view url, const asio::ip::tcp::endpoint& served) {
    const auto scheme = url.find("://");
    if (scheme == std::string_view::npos || url.substr(0, scheme) != "http") return false;
    std::string_view authority = url.substr(scheme + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    const Authority parts = splitAuthority(authority);
    return isServedName(parts.host, served.address()) && httpPort(parts.port) == served.port();
}

}  // namespace

bool acceptableHost(const std::string& host, const asio::ip::address& served) {
    if (host.empty()) return true;  // HTTP/1.0 clients may send none
    return isServedName(splitAuthority(host).host, served);
}

bool acceptableOrigin(const std::string& origin, const asio::ip::tcp::endpoint& served) {
    if (origin.empty()) return true;  // not a browser page
    return namesOwnOrigin(origin, served);
}

std::optional<std::string> webPageRefusal(const RequestHeaders& headers, const asio::ip::tcp::endpoint& served) {
    if (!acceptableHost(headers.host, served.address())) return "the request names another machine (Host)";
    for (const auto& site : headers.secFetchSite) {
        // Sent by browsers alone: "none" is the user's own navigation, and
        // "same-origin" a page the API itself served.
        if (site == "none" || site == "same-origin") continue;
        const bool known = site == "same-site" || site == "cross-site";
        return "a web page sent the request (Sec-Fetch-Site: " + (known ? site : std::string("other")) + ")";
    }
    // A WebSocket handshake carries no `Sec-Fetch-Site`, and its Origin is
    // that of whichever page opened it.
    if (headers.upgrade) {
        return "the request asks to switch protocols (Upgrade), as a web page's WebSocket does; the API speaks "
               "plain HTTP only";
    }
    if (!acceptableOrigin(headers.origin, served)) return "a web page of another origin sent the request (Origin)";
    if (!headers.referer.empty() && !namesOwnOrigin(headers.referer, served)) {
        return "a web page of another origin sent the request (Referer)";
    }
    return std::nullopt;
}

ConnectionPeer connectionPeer(const asio::ip::tcp::endpoint& local, const asio::ip::tcp::endpoint& remote) {
    const auto address = unmapped(remote.address());
    if (!unmapped(local.address()).is_loopback()) return {address.to_string(), std::nullopt};
    // The client's socket is the one whose own end is the connection's remote end.
    const auto owner = net::tcpSocketOwner(remote, local);
    ConnectionPeer peer{owner.found == net::SocketOwner::Found::Yes ? "uid " + std::to_string(owner.uid)
                                                                     : std::string{"an account not named"},
                        net::notOwnAccount(owner)};
    if (peer.refusal) *peer.refusal += "; the API serves only the account it runs under";
    return peer;
}

}  // namespace zantaro::core::api_server
