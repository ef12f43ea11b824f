// UDP ASSOCIATE (RFC 1928, CMD 0x03) of the SOCKS5 engine: the association's
// UDP socket, the success reply that names it, and the association itself.
#pragma once

#include "proxy/wire/credentials.h"
#include "proxy/wire/socks5_request.h"
#include "proxy/tcp_stream.h"
#include "proxy/tunnel_list.h"
#include "proxy/upstream.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/udp.hpp>

#include <memory>
#include <optional>

namespace zantaro::core::proxy {

// Where the client's datagrams must come from, as far as UDP ASSOCIATE names
// it (RFC 1928 §6: the address and port the client will send from): the
// host of the client's TCP connection (`peer`), and the named port or 0 when
// the first datagram fixes it. A request naming another host, or a name, is
// not served.
std::optional<asio::ip::udp::endpoint> udpClientEndpoint(const address& requested, const asio::ip::address& peer);

// Runs on the client connection's strand until the association ends. The
// association's socket is bound where the client reached the port, so it is
// exposed exactly as far as the port is. No reply at all when the socket
// cannot be opened; the engine closes the client connection afterwards.
// The association ends with the engine's `tunnels`.
asio::awaitable<void> udpCommand(ProxyContext ctx, std::shared_ptr<TcpStream> conn, Socks5Request request,
                                 std::shared_ptr<Upstream> upstream, TunnelList& tunnels);

}  // namespace zantaro::core::proxy
