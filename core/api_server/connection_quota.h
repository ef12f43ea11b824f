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
// holds first. Peers other than the user's own account hold one share less
// than the total together: the user is never refused to make room for them.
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
        Place(Place&& other) noexcept : quota_(other.quota_), peer_(std::move(other.peer_)), own_(other.own_) {
            other.quota_ = nullptr;
        }
        Place& operator=(Place&&) = delete;
        ~Place() {
            if (quota_) quota_->release(peer_, own_);
        }

    private:
        friend class ConnectionQuota;
        Place(ConnectionQuota* quota, std::string peer, bool own) : quota_(quota), peer_(std::move(peer)), own_(own) {}
        ConnectionQuota* quota_;
        std::string peer_;
        bool own_;
    };

    // A place for one more connection of `peer`, or why there is none: the
    // API holds its total, or the peer its share, or, for a peer that is not
    // `own` (the user's own account, or root), such peers hold all of the
    // total but the user's share.
    Expected<Place, std::string> take(const std::string& peer, bool own);

private:
    void release(const std::string& peer, bool own);

    const ApiConnectionLimits limits_;
    std::mutex mutex_;
    size_t total_ = 0;
    size_t others_ = 0;  // of peers that are not the user's own account
    std::map<std::string, size_t> perPeer_;  // peers with a connection open
};

}  // namespace zantaro::core::api_server
