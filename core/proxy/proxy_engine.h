// What an instance asks of each of its engines (SOCKS5 and HTTP), and what the
// engines use of the instance.
#pragma once

#include "proxy/connection_end.h"
#include "proxy/relay.h"
#include "proxy/tcp_stream.h"
#include "proxy/tunnel_list.h"
#include "proxy/upstream.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace zantaro::core::proxy {

// The instance behind an engine: its upstream and its traffic counters.
struct EngineParent {
    std::shared_ptr<Upstream> upstream;
    std::shared_ptr<TrafficAccount> traffic;
};

class ProxyEngine {
public:
    virtual ~ProxyEngine() = default;
    // Closes every connection the engine is relaying.
    boost::system::error_code Close() {
        forwards_.closeAll();
        associations_.closeAll();
        return {};
    }
    // How many tunnels the engine is relaying now.
    std::size_t forwardCount() { return forwards_.size() + associations_.size(); }
    // Serves one client connection; `firstBytes` is what the instance's first
    // read brought (the first byte and whatever came with it), `ahead` a
    // direct upstream connection dialled for it since it connected (or none).
    // Owns the connection from then on, and `ahead` with it. The answer says
    // why the connection ended and what its relay carried.
    virtual asio::awaitable<ConnectionEnd> ServeConn(std::shared_ptr<TcpStream> conn, std::string firstBytes,
                                                     std::shared_ptr<DirectAhead> ahead) = 0;
    virtual bool Valid(uint8_t firstByte) const = 0;

protected:
    // Every engine relays its tunnels through this list, so Close ends them all.
    TunnelList forwards_;
    // The TCP connections of the UDP associations: each one's relay socket
    // is bound where that connection came in.
    TunnelList associations_;
};

}  // namespace zantaro::core::proxy
