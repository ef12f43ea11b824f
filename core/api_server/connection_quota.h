// How many connections the local API holds at once, in all and for each
// peer (core/api_server/request_source.h says who a peer is). Every open
// connection holds a descriptor of the process: without a bound, another
// account of the machine could open them by the thousand and leave the
// user's scripts, the window and the service client with none.
#pragma once

#include "zantaro/expected.h"

#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace zantaro::core::api_server {

// A user's scripts hold a connection or a few each; two hundred clients kept
// alive while two hundred more come and go, all of one account, are still
// served whole. The total takes four peers at their full share, so one peer
// alone never shuts the others out, and its 2048 descriptors are a small
// part of the 65536 the core asks for at start; where the system gives
// fewer, the listeners' descriptor reserve (core/descriptor_reserve.h)
// holds first.
struct ApiConnectionLimits {
    size_t total = 2048;
    size_t perPeer = 512;
};

class ConnectionQuota {
public:
    explicit ConnectionQuota(ApiConnectionLimits limits) : limits_(limits) {}
    ConnectionQuota(const ConnectionQuota&) = delete;
    ConnectionQuota& operator=(const ConnectionQuota&) = delete;

    // One connection's place in the count, given back when it ends.
    class Place {
    public:
        Place(Place&& other) noexcept : quota_(other.quota_), peer_(std::move(other.peer_)) { other.quota_ = nullptr; }
        Place& operator=(Place&&) = delete;
        ~Place() {
            if (quota_) quota_->release(peer_);
        }

    private:
        friend class ConnectionQuota;
        Place(ConnectionQuota* quota, std::string peer) : quota_(quota), peer_(std::move(peer)) {}
        ConnectionQuota* quota_;
        std::string peer_;
    };

    // A place for one more connection of `peer`, or why there is none: the
    // API holds its total, or the peer its share.
    Expected<Place, std::string> take(const std::string& peer);

private:
    void release(const std::string& peer);

    const ApiConnectionLimits limits_;
    std::mutex mutex_;
    size_t total_ = 0;
    std::map<std::string, size_t> perPeer_;  // peers with a connection open
};

}  // namespace zantaro::core::api_server
