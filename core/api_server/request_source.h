// Who may ask the local API: a script of this machine's user, never a web
// page the user happens to visit nor another account of the machine. Each
// check gives the reason a request is refused, or nothing.
#pragma once

#include "api_server/routes.h"
#include "zantaro/expected.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zantaro::core::api_server {

// The addresses the API listens on, on its one port: the names a request
// may give it in Host. An unspecified address stands for every address of
// its family. `localhost` is the API's own name only while it holds both
// 127.0.0.1 and ::1: a browser tries ::1 first and falls back to 127.0.0.1,
// so another account that holds the port on one of them serves a page under
// that name whose requests then reach the API as the page's own.
class ServedNames {
public:
    ServedNames() = default;  // holds nothing
    explicit ServedNames(std::vector<boost::asio::ip::address> addresses) : addresses_(std::move(addresses)) {}

    // Whether a connection to `address` reaches the API.
    bool holds(const boost::asio::ip::address& address) const;
    bool holdsLocalhost() const;
    // The loopback address (127.0.0.1 or ::1) the API must hold beside the
    // other for `localhost` to be its own; nothing when it holds both or
    // neither.
    std::optional<boost::asio::ip::address> localhostsOtherHalf() const;

private:
    std::vector<boost::asio::ip::address> addresses_;
};

// Why a Host is not one of the API's own names (any other name of this
// machine, a name that resolves here by DNS rebinding, another machine, an
// address it holds written otherwise than it writes it); nothing when it is.
// Its names are each address it holds as inet_ntop writes it (`127.0.0.1`,
// `[::1]`, `192.168.1.7`), any port, and `localhost` as above. An empty
// Host (HTTP/1.0 with none) is a script's.
std::optional<std::string> foreignHost(const std::string& host, const ServedNames& served);

// The headers by which a browser gives away that it made a request. A script
// (curl, Python, a shell) sends none of them but Host and a User-Agent of
// its own.
struct RequestHeaders {
    std::string host;                       // the one Host's value; empty for HTTP/1.0 with none
    bool http11 = true;                     // HTTP/1.1 or later, which must name the Host
    std::optional<std::string> origin;      // present, whatever its value
    std::optional<std::string> referer;     // present, whatever its value
    std::vector<std::string> secFetchSite;  // each value the request carries
    std::vector<std::string> secFetchMode;  // each value the request carries
    bool otherSecFetch = false;             // any other `Sec-Fetch-*` (Dest, User, ...)
    bool upgrade = false;                   // it carries an Upgrade header
    std::vector<std::string> userAgents;    // each value the request carries
    bool upgradeInsecureRequests = false;   // a browser's navigation carries it
};

// A head the API does not read: why, and whether only because of a
// transfer coding it does not decode (501) rather than a bad request (400).
struct UnreadHead {
    bool notImplemented = false;
    std::string reason;
};

// The headers of a whole head as every listener reads it
// (readRequestHead, chunked the one coding the API decodes); or why it is
// refused whoever sent it: no one Host that is a host and port (RFC 9112
// section 3.2 asks for 400, and the parts of a chain may each read their
// own), a body whose end Beast and the one reading might put in two places
// (section 6.3), a line two readers may split two ways.
Expected<RequestHeaders, UnreadHead> readHeaders(std::string_view head);

// Why a request is refused before its route runs: a Host that is not one
// of the API's own names (foreignHost); an Upgrade (a WebSocket handshake,
// which browsers send without `Sec-Fetch-*`; the API speaks none); any
// header a browser sends and a script does not (`Sec-Fetch-*`, Origin,
// Referer, Upgrade-Insecure-Requests, a User-Agent that begins `Mozilla/`).
// The API serves no page, so a browser has no business with it but one: an
// address the user opened by hand, on a route that only reads. That is a
// navigation with `Sec-Fetch-Site: none` and `Sec-Fetch-Mode: navigate` and
// neither Origin nor Referer, or, at a name the browser does not trust (a
// network address), one that says no more than that a browser sent it; a
// page's image there says as little, and may read too, since a read changes
// nothing and the page cannot see the reply. A route that acts refuses all
// of them, since a link clicked in a mail or chat program opens an address
// just so. Nothing for a script's request.
std::optional<std::string> webPageRefusal(const RequestHeaders& headers, const ServedNames& served, RouteEffect effect);

// Who is behind a connection the API accepted, and why it is refused if it
// is, as platform/whose_client.h decides for the local API. On loopback a
// peer is the account that owns the client's socket ("uid 1000"), whatever
// loopback address it comes from, and any but the API's own account (or
// root) is refused, as is one whose account the kernel could not name. On a
// network address every peer is served, named by its address ("192.168.1.9").
struct ConnectionPeer {
    std::string name;
    std::optional<std::string> refusal;
    bool own = false;  // the user's own account (or root)
};
ConnectionPeer connectionPeer(const boost::asio::ip::tcp::endpoint& local,
                              const boost::asio::ip::tcp::endpoint& remote);

}  // namespace zantaro::core::api_server
