// The tunnels an engine is relaying, so that closing the engine ends them all.
#pragma once

#include "proxy/byte_stream.h"
#include "proxy/relay.h"

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <mutex>
#include <vector>

namespace zantaro::core::proxy {

class TunnelList {
public:
    // Relays `client` and `tunnel` until both ends are closed, with the tunnel
    // listed meanwhile (the client's direction through `carrier`, when one is
    // given). A tunnel that arrives after closeAll() is closed at once: it
    // must not outlive its engine.
    asio::awaitable<RelayEnd> relay(std::shared_ptr<TrafficAccount> traffic, StreamPtr client, StreamPtr tunnel,
                                    std::shared_ptr<ClientCarrier> carrier = nullptr);
    // Lists a tunnel its owner carries itself (a UDP association's, by its
    // client's connection) until `remove`, so closeAll ends it too. False,
    // with the tunnel closed, once closeAll came.
    bool add(const StreamPtr& tunnel);
    void remove(const StreamPtr& tunnel);
    // Closes every listed tunnel (each relay then ends) and every later one.
    void closeAll();
    std::size_t size();

private:
    std::mutex m_;
    std::vector<StreamPtr> forwards_;
    bool closed_ = false;
};

}  // namespace zantaro::core::proxy
