// Every request that reached the service's routes, as it arrived.
#pragma once

#include "testbed/rest/rest_types.h"

#include <deque>
#include <mutex>
#include <vector>

namespace zantaro::testbed {

class RequestLog {
public:
    void add(RestRequest request);
    std::vector<RestRequest> all() const;
    // Requests to one path, oldest first.
    std::vector<RestRequest> forPath(const std::string& path) const;
    size_t size() const;
    void clear();

private:
    static constexpr size_t Limit = 10000;
    mutable std::mutex mutex_;
    std::deque<RestRequest> requests_;
};

}  // namespace zantaro::testbed
