// What the updater's peers may take of root: connections per account and in
// all (the last one kept for an account that holds none, so one account
// cannot lock the others out), requests per connection and second, how long
// a connection may sit without a request, and how many refusal lines reach
// the log. The rules are pure; the helper applies them.
#pragma once

#include "zantaro/refusal_log.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace zantaro::updater {

struct PeerLimits {
    size_t connectionsPerAccount = 4;
    // In all, far below the descriptors root has (each connection holds two).
    size_t connections = 32;
    unsigned requestsPerSecond = 10;  // on one connection
    std::chrono::milliseconds idleLimit{std::chrono::seconds(60)};
    RefusalLog::Limits refusalLines;
};

// Why a new connection of `account` is refused, given the accounts of the
// connections open now; nothing when it may be taken.
std::optional<std::string> connectionRefusal(const std::vector<uid_t>& openAccounts, uid_t account,
                                             const PeerLimits& limits);

// The requests one connection has made in the second under way.
class RequestBudget {
public:
    using Clock = std::chrono::steady_clock;

    // False once this request is one more than `perSecond` in its second.
    bool take(Clock::time_point now, unsigned perSecond) {
        if (!secondStart_ || now - *secondStart_ >= std::chrono::seconds(1)) {
            secondStart_ = now;
            used_ = 0;
        }
        return ++used_ <= perSecond;
    }

private:
    std::optional<Clock::time_point> secondStart_;
    unsigned used_ = 0;
};

}  // namespace zantaro::updater
