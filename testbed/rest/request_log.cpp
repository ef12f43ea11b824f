/*
 * Keeps a bounded, mutex-guarded history of requests. Readers copy snapshots out under the lock,
 * so callers never hold it.
 */
#include "testbed/rest/request_log.h"

namespace zantaro::testbed {

void RequestLog::add(RestRequest request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
    // Past Limit the oldest entry goes, so the 10001st add evicts the first.
    if (requests_.size() > Limit) requests_.pop_front();
}

std::vector<RestRequest> RequestLog::all() const {
    std::lock_guard lock(mutex_);
    return {requests_.begin(), requests_.end()};
}

std::vector<RestRequest> RequestLog::forPath(const std::string& path) const {
    std::lock_guard lock(mutex_);
    std::vector<RestRequest> out;
    for (const auto& request : requests_) {
        if (request.path == path) out.push_back(request);
    }
    return out;
}

size_t RequestLog::size() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

void RequestLog::clear() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

}  // namespace zantaro::testbed
