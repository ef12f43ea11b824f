// A blocking SOCKS5 client for tests: greeting, optional login, CONNECT.
#pragma once

#include "support/bytes.h"
#include "support/loopback.h"

#include <boost/asio/read.hpp>

#include <optional>
#include <string>
#include <utility>

namespace zantaro::test {

struct Socks5Session {
    tcp::socket socket;
    std::string reply;  // the upstream's reply as the client got it
};

inline tcp::socket connectTo(asio::io_context& io, uint16_t port) {
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    return socket;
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

// CONNECT to host:port through the local SOCKS5 port; none when any step
// failed.
inline std::optional<Socks5Session> socks5Connect(asio::io_context& io, uint16_t port, const std::string& host,
                                                  uint16_t targetPort,
                                                  std::optional<std::pair<std::string, std::string>> login = {}) {
    auto socket = connectTo(io, port);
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
