/*
 * Keeps a mutex-guarded list of the tunnels being relayed. relay lists a tunnel for the length of
 * its relay, add and remove bracket tunnels that their owners carry, and closeAll closes each
 * listed one and marks the list closed, so any later add closes its tunnel instead of listing it.
 */
#include "proxy/tunnel_list.h"

#include <boost/asio/error.hpp>

#include <algorithm>

namespace zantaro::core::proxy {

asio::awaitable<RelayEnd> TunnelList::relay(std::shared_ptr<TrafficAccount> traffic, StreamPtr client,
                                            StreamPtr tunnel, std::shared_ptr<ClientCarrier> carrier) {
    if (!add(tunnel)) co_return RelayEnd{false, asio::error::operation_aborted};
    auto relaying = relayOnTunnel(std::move(traffic), std::move(client), tunnel, std::move(carrier));
    const RelayEnd end = co_await std::move(relaying);
    remove(tunnel);
    co_return end;
}

bool TunnelList::add(const StreamPtr& tunnel) {
    {
        std::lock_guard lock(m_);
        if (!closed_) {
            forwards_.push_back(tunnel);
            return true;
        }
    }
    // Reached only after closeAll; the close runs after the lock is released.
    tunnel->close();
    return false;
}

void TunnelList::remove(const StreamPtr& tunnel) {
    std::lock_guard lock(m_);
    auto found = std::find(forwards_.begin(), forwards_.end(), tunnel);
    if (found != forwards_.end()) forwards_.erase(found);
}

void TunnelList::closeAll() {
    std::lock_guard lock(m_);
    closed_ = true;
    for (const auto& listed : forwards_) CloseConn(listed);
    forwards_.clear();
}

std::size_t TunnelList::size() {
    std::lock_guard lock(m_);
    return forwards_.size();
}

}  // namespace zantaro::core::proxy
