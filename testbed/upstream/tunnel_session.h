// One tunnel of an upstream server, on either transport: the client's SOCKS5
// request (no method negotiation), the scripted faults that apply to it, the
// reply, then the relay: bytes to a TCP destination for CONNECT, frames to and
// from a UDP destination for UDP ASSOCIATE.
#pragma once

#include "testbed/upstream/tunnel_io.h"
#include "testbed/upstream/upstream_context.h"
#include "testbed/wire/socks5.h"

#include <boost/asio/awaitable.hpp>

#include <memory>

namespace zantaro::testbed {

// `pending` holds bytes of the tunnel that were read before the request.
// Coroutine arguments are values: the caller's temporaries die at its first suspension.
boost::asio::awaitable<void> serveTunnel(std::shared_ptr<TunnelIo> io, std::shared_ptr<UpstreamContext> upstream,
                                         wire::Bytes pending);

}  // namespace zantaro::testbed
