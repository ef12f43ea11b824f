/*
 * Keeps, for each busy port, how many rounds it rests and the round of its next try; a port with
 * no entry is due in every round.
 */
#include "mgr/retry_schedule.h"

#include <algorithm>

namespace zantaro::core {

bool RetrySchedule::due(int64_t port) const {
    auto found = ports_.find(port);
    return found == ports_.end() || found->second.nextTry <= round_;
}

void RetrySchedule::stillBusy(int64_t port) {
    Pause& pause = ports_[port];
    // Rests grow 1, 2, then 3 rounds: the first busy try turns 0 into max(1, 0) = 1, the next
    // doubles it to 2, and 4 is capped at kLongestPause.
    pause.rounds = std::min(kLongestPause, std::max<uint64_t>(1, pause.rounds * 2));
    pause.nextTry = round_ + pause.rounds;
}

void RetrySchedule::keepOnly(const std::vector<int64_t>& ports) {
    std::map<int64_t, Pause> kept;
    for (int64_t port : ports) {
        if (auto found = ports_.find(port); found != ports_.end()) kept.insert(*found);
    }
    ports_.swap(kept);
}

}  // namespace zantaro::core
