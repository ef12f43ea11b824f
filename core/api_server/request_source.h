// Who may ask the local API: a script of this machine's user, never a web
// page the user happens to visit nor another account of the machine. Each
// check gives the reason a request is refused, or nothing.
#pragma once

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <optional>
#include <string>
#include <vector>

namespace zantaro::core::api_server {

// Whether a request may reach the API served on `served`: its Host names
// loopback ("localhost", 127.0.0.0/8, ::1) or the served address itself (any
// IP literal when the API serves every interface). Browser pages of other
// sites, DNS rebinding and names of other machines are refused.
bool acceptableHost(const std::string& host, const boost::asio::ip::address& served);
// Whether an Origin (or a Referer's URL) is the API's own: scheme http, a
// host as above and the port the API serves on. The API serves no page, so
// any other origin is a page elsewhere, a page of another program of this
// machine on another port included; "null" and opaque origins are too.
bool acceptableOrigin(const std::string& origin, const boost::asio::ip::tcp::endpoint& served);

// The headers by which a browser gives away that a web page made a request.
// A script (curl, Python, a shell) sends none of them but Host.
struct RequestHeaders {
    std::string host;
    std::string origin;
    std::string referer;
    std::vector<std::string> secFetchSite;  // each value the request carries
    bool upgrade = false;                    // it carries an Upgrade header
};

// Why a request a web page made is refused: a Host that names another
// machine, a `Sec-Fetch-Site` other than "none" or "same-origin", an Origin
// or Referer other than the API's own origin, an Upgrade (a WebSocket
// handshake, which browsers send without `Sec-Fetch-Site`; the API speaks
// none). Nothing for a script's request. A browser too old to send
// `Sec-Fetch-Site` that also sends no Referer (a page's
// `Referrer-Policy: no-referrer`) cannot be told from a script.
std::optional<std::string> webPageRefusal(const RequestHeaders& headers, const boost::asio::ip::tcp::endpoint& served);

// Who is behind a connection the API accepted, and why it is refused if it
// is. On loopback the kernel names the account that owns the client's
// socket: a peer is that account ("uid 1000"), whatever loopback address it
// comes from, and one of another account than the API's (root aside), or one
// whose account the kernel could not name, is refused. From the network a
// peer is its address ("192.168.1.9"), served as the address format chose.
struct ConnectionPeer {
    std::string name;
    std::optional<std::string> refusal;
};
ConnectionPeer connectionPeer(const boost::asio::ip::tcp::endpoint& local,
                              const boost::asio::ip::tcp::endpoint& remote);

}  // namespace zantaro::core::api_server
