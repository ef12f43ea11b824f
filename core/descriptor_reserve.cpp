#include "descriptor_reserve.h"

#include "descriptor_limit.h"
#include "utils/logger.h"

#include <sys/resource.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace zantaro::core {
namespace {

using Clock = std::chrono::steady_clock;

// What one accepted connection may come to hold before the next count: its
// socket, its upstream's, and a pipe of its relay.
constexpr uint64_t kDescriptorsPerConnection = 4;
// Within this of the reserve, every question counts afresh.
constexpr uint64_t kNearReserve = kDescriptorsKept;
// A count older than this is taken afresh: other parts of the process open
// and close descriptors too.
constexpr Clock::duration kCountLife = std::chrono::milliseconds(250);
// The room a stopped listener waits for beyond the reserve.
constexpr uint64_t kResumeMargin = kDescriptorsKept / 4;

struct Count {
    std::mutex recounting;
    std::atomic<uint64_t> open{0};
    std::atomic<uint64_t> limit{0};  // 0: not counted yet
    std::atomic<uint64_t> acceptedSince{0};
    std::atomic<Clock::rep> countedAt{0};
    std::atomic<bool> stopped{false};
};

Count& count() {
    static auto* state = new Count;
    return *state;
}

void recount(Count& c) {
    std::lock_guard lock(c.recounting);
    const DescriptorLimit limit = descriptorLimit();
    c.limit = limit.soft == RLIM_INFINITY || limit.soft == 0 ? UINT64_MAX : limit.soft;
    c.open = openDescriptors();
    c.acceptedSince = 0;
    c.countedAt = Clock::now().time_since_epoch().count();
}

// Whether `margin` more than the reserve is free; `afterAccept`: the count
// takes in a connection just accepted, which may have used the last
// descriptor above the reserve.
bool room(uint64_t margin, bool afterAccept = false) {
    Count& c = count();
    const auto estimate = [&c] { return c.open + c.acceptedSince * kDescriptorsPerConnection; };
    const Clock::rep now = Clock::now().time_since_epoch().count();
    const uint64_t limit = c.limit;
    if (limit == 0 || now - c.countedAt > kCountLife.count() ||
        estimate() + kDescriptorsKept + kNearReserve + margin >= limit) {
        recount(c);
    }
    if (c.limit == UINT64_MAX) return true;
    return estimate() + kDescriptorsKept + margin < c.limit + (afterAccept ? 1 : 0);
}

std::string numbers() {
    const Count& c = count();
    return std::to_string(c.open.load()) + " of " + std::to_string(c.limit.load()) + " open";
}

}  // namespace

bool roomForConnections() {
    // While listeners are stopped, each of them waits for the same margin: a
    // descriptor or two that free up let no one listener in ahead of the rest.
    return room(count().stopped ? kResumeMargin : 0);
}

bool keepAcceptedConnection() {
    ++count().acceptedSince;
    return room(0, /*afterAccept=*/true);
}

void listenersStopped() {
    if (count().stopped.exchange(true)) return;
    log::line("Listeners stop accepting: the process is near its limit of open files (" + numbers() + ", " +
              std::to_string(kDescriptorsKept) +
              " kept free for the window, its files and the service client); clients wait until some close");
}

bool listenersMayResume() {
    Count& c = count();
    if (!c.stopped) return roomForConnections();
    if (!room(kResumeMargin)) return false;
    if (c.stopped.exchange(false)) log::line("Listeners accept again (" + numbers() + ")");
    return true;
}

}  // namespace zantaro::core
