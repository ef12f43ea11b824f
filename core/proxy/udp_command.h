// UDP ASSOCIATE (RFC 1928, CMD 0x03) of the SOCKS5 engine: the association's
// UDP socket, the success reply that names it, and the association itself.
#pragma once

#include "proxy/wire/credentials.h"
#include "proxy/wire/socks5_request.h"
#include "proxy/tcp_stream.h"
#include "proxy/upstream.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address.hpp>

#include <memory>
#include <optional>

namespace zantaro::core::proxy {

// Where the association's socket is bound: the address at which the client
// reached the port (so the socket is exposed exactly as far as the port is).
// A request for the unspecified address or for that very address is served
// there, at the requested port (0: any); a request naming another address,
// or a name, gets none.
std::optional<asio::ip::address> udpBindAddress(const address& requested, const asio::ip::address& local);

// Runs on the client connection's strand until the association ends. No
// reply at all when the socket cannot be opened; the engine closes the
// client connection afterwards.
asio::awaitable<void> udpCommand(ProxyContext ctx, std::shared_ptr<TcpStream> conn, Socks5Request request,
                                 std::shared_ptr<Upstream> upstream);

}  // namespace zantaro::core::proxy
