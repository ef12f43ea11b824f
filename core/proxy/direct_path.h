// The direct path to an upstream: a TCP connection with the SOCKS5 greeting
// and the RFC 1929 login, used when the QUIC path gave no stream.
#pragma once

#include "proxy/errors.h"
#include "proxy/tcp_stream.h"
#include "proxy/wire/credentials.h"
#include "zantaro/expected.h"

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>

namespace zantaro::core::proxy {

// TCP-connects to "host:port"; after a failure waits and tries once more.
asio::awaitable<Expected<std::shared_ptr<TcpStream>, Failure>> dialDirect(std::string proxyUrl);

// The greeting and login on a fresh connection; done when the upstream
// accepted. A refused login is ProxyErrc::auth_rejected with the text
// "PROXY: authentication failed: status=<STATUS in hex>".
asio::awaitable<Expected<void, Failure>> authTCPConn(std::shared_ptr<TcpStream> conn, Credentials auth);

// authTCPConn within the login's time (an upstream that takes the connection
// and then says nothing must not hold the client for ever); a refused or
// timed-out login closes the connection.
asio::awaitable<Expected<void, Failure>> loginDirect(std::shared_ptr<TcpStream> conn, Credentials auth);

}  // namespace zantaro::core::proxy
