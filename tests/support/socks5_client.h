// A blocking SOCKS5 client for tests: greeting, optional login, CONNECT.
#pragma once

#include "support/bytes.h"
#include "support/loopback.h"

#include <boost/asio/read.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zantaro::test {

struct Socks5Session {
    tcp::socket socket;
    std::string reply;  // the upstream's reply as the client got it
};

// The addresses a client tries for `host`, in its order: `localhost` as
// browsers and curl resolve it, ::1 first and then 127.0.0.1 (whatever the
// hosts file says); any other host is an address.
inline std::vector<asio::ip::address> addressesOf(const std::string& host) {
    if (host == "localhost") return {asio::ip::address_v6::loopback(), asio::ip::address_v4::loopback()};
    return {asio::ip::make_address(host)};
}

// A connection to `host` at `port`: to the first of its addresses that
// takes it, as such a client makes it.
inline tcp::socket connectTo(asio::io_context& io, uint16_t port, const std::string& host = "127.0.0.1") {
    tcp::socket socket(io);
    boost::system::error_code error;
    for (const auto& address : addressesOf(host)) {
        socket.close();
        socket.connect(tcp::endpoint(address, port), error);
        if (!error) return socket;
    }
    throw boost::system::system_error(error, "connect to " + host);
}

// The greeting and, with `login`, the username/password exchange; false when
// the port chose another method or refused the login.
inline bool socks5Greet(tcp::socket& socket, const std::optional<std::pair<std::string, std::string>>& login = {}) {
    boost::system::error_code error;
    asio::write(socket, asio::buffer(login ? bytes({5, 1, 2}) : bytes({5, 1, 0})), error);
    if (error || readExactly(socket, 2) != (login ? bytes({5, 2}) : bytes({5, 0}))) return false;
    if (!login) return true;
    std::string message = bytes({1, static_cast<int>(login->first.size())}) + login->first +
                          bytes({static_cast<int>(login->second.size())}) + login->second;
    asio::write(socket, asio::buffer(message), error);
    return !error && readExactly(socket, 2) == bytes({1, 0});
}

// A CONNECT request for host:port, the host as a domain name (ATYP 0x03).
inline std::string socks5ConnectRequest(const std::string& host, uint16_t targetPort) {
    return bytes({5, 1, 0, 3, static_cast<int>(host.size())}) + host + bytes({targetPort >> 8, targetPort & 0xFF});
}

// CONNECT to host:port through the local SOCKS5 port at `proxyHost`; none
// when any step failed.
inline std::optional<Socks5Session> socks5Connect(asio::io_context& io, uint16_t port, const std::string& host,
                                                  uint16_t targetPort,
                                                  std::optional<std::pair<std::string, std::string>> login = {},
                                                  const std::string& proxyHost = "127.0.0.1") {
    auto socket = connectTo(io, port, proxyHost);
    if (!socks5Greet(socket, login)) return std::nullopt;
    boost::system::error_code error;
    asio::write(socket, asio::buffer(socks5ConnectRequest(host, targetPort)), error);
    auto header = readExactly(socket, 4);
    if (!header || (*header)[1] != 0) return std::nullopt;
    auto rest = readExactly(socket, (*header)[3] == 4 ? 18 : 6);
    if (!rest) return std::nullopt;
    return Socks5Session{std::move(socket), *header + *rest};
}

}  // namespace zantaro::test
