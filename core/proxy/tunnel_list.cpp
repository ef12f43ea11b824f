#include "proxy/tunnel_list.h"

#include <boost/asio/error.hpp>

#include <algorithm>

namespace zantaro::core::proxy {

asio::awaitable<RelayEnd> TunnelList::relay(std::shared_ptr<TrafficAccount> traffic, StreamPtr client,
                                            StreamPtr tunnel) {
    {
        std::lock_guard lock(m_);
        if (closed_) {
            tunnel->close();
            co_return RelayEnd{false, asio::error::operation_aborted};
        }
        forwards_.push_back(tunnel);
    }
    auto relaying = relayOnTunnel(std::move(traffic), std::move(client), tunnel);
    const RelayEnd end = co_await std::move(relaying);
    std::lock_guard lock(m_);
    auto found = std::find(forwards_.begin(), forwards_.end(), tunnel);
    if (found != forwards_.end()) forwards_.erase(found);
    co_return end;
}

void TunnelList::closeAll() {
    std::lock_guard lock(m_);
    closed_ = true;
    for (const auto& tunnel : forwards_) CloseConn(tunnel);
    forwards_.clear();
}

std::size_t TunnelList::size() {
    std::lock_guard lock(m_);
    return forwards_.size();
}

}  // namespace zantaro::core::proxy
