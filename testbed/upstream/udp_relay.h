// UDP ASSOCIATE on a tunnel: the upstream opens a UDP socket towards the
// destination the request names, then carries each frame's payload as one
// datagram and frames every answer back.
#pragma once

#include "testbed/upstream/tunnel_io.h"
#include "testbed/upstream/upstream_context.h"
#include "testbed/wire/socks5.h"

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>

namespace zantaro::testbed {

boost::asio::awaitable<void> serveUdpAssociation(std::shared_ptr<TunnelIo> io,
                                                 std::shared_ptr<UpstreamContext> upstream, wire::SocksRequest request,
                                                 std::optional<ConnectRule> rule, wire::Bytes early);

}  // namespace zantaro::testbed
