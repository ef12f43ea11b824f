// Which ports that wait are tried in a round of the retry tick. A port is
// tried once a round at first; each try that finds it still busy lets it rest
// longer, up to kLongestPause rounds, so a port another program keeps for
// hours costs little. A port found free starts every port over: programs
// often let their ports go together, and the others come back at the next
// round instead of at the end of their pause.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace zantaro::core {

class RetrySchedule {
public:
    // The most rounds a busy port rests between two tries.
    static constexpr uint64_t kLongestPause = 3;

    // Begins the next round.
    void nextRound() { ++round_; }
    // Whether the port is tried in this round.
    bool due(int64_t port) const;
    // The port was tried in this round and is still busy.
    void stillBusy(int64_t port);
    // A port was found free: every port is tried in the next round.
    void portFreed() { ports_.clear(); }
    // Forgets every port but these (the others are held, or wait no more).
    void keepOnly(const std::vector<int64_t>& ports);

private:
    struct Pause {
        uint64_t rounds = 0;  // rounds between this port's tries
        uint64_t nextTry = 0;
    };
    uint64_t round_ = 0;
    std::map<int64_t, Pause> ports_;
};

}  // namespace zantaro::core
