/*
 * Counts the local API's open connections under one lock: take grants a Place, and the Place's
 * destructor calls release to give its counts back.
 */
#include "api_server/connection_quota.h"

namespace zantaro::core::api_server {

Expected<ConnectionQuota::Place, std::string> ConnectionQuota::take(const std::string& peer, bool own) {
    std::lock_guard lock(mutex_);
    if (total_ >= limits_.total) {
        return Unexpected{"the API holds " + std::to_string(total_) + " connections, the most it takes at once"};
    }
    // Other peers stop at the total less one share. With 2048 and 512, the 1536th other connection
    // passes, and the 1537th is refused, which leaves 512 for the user's own account.
    if (!own && others_ + limits_.perPeer >= limits_.total) {
        return Unexpected{"peers other than the user's own account hold " + std::to_string(others_) +
                          " connections, the most they may together"};
    }
    size_t& held = perPeer_[peer];
    if (held >= limits_.perPeer) {
        return Unexpected{"that peer holds " + std::to_string(held) + " connections, the most one peer may"};
    }
    ++held;
    ++total_;
    if (!own) ++others_;
    return Place(this, peer, own);
}

void ConnectionQuota::release(const std::string& peer, bool own) {
    std::lock_guard lock(mutex_);
    --total_;
    if (!own) --others_;
    const auto held = perPeer_.find(peer);
    // Erasing a peer at zero keeps the map to peers with connections open.
    if (held != perPeer_.end() && --held->second == 0) perPeer_.erase(held);
}

}  // namespace zantaro::core::api_server
