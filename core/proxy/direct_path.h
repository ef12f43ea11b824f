// The direct path to an upstream: a TCP connection with the SOCKS5 greeting
// and the RFC 1929 login, used when the QUIC path gave no stream.
#pragma once

#include "proxy/wire/credentials.h"
#include "proxy/errors.h"
#include "proxy/tcp_stream.h"

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace zantaro::core::proxy {

// TCP-connects to "host:port"; after a failure waits and tries once more.
asio::awaitable<std::pair<std::shared_ptr<TcpStream>, Failure>> dialDirect(std::string proxyUrl);

// The greeting and login on a fresh connection; nothing when the upstream
// accepted. A refused login is ProxyErrc::auth_rejected with the text
// "PROXY: authentication failed: status=<STATUS in hex>".
asio::awaitable<std::optional<Failure>> authTCPConn(std::shared_ptr<TcpStream> conn, Credentials auth);

// authTCPConn within the login's time (an upstream that takes the connection
// and then says nothing must not hold the client for ever); a refused or
// timed-out login closes the connection.
asio::awaitable<std::optional<Failure>> loginDirect(std::shared_ptr<TcpStream> conn, Credentials auth);

}  // namespace zantaro::core::proxy
