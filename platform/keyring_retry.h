// When whatever waits on the keyring asks it again after it left a request
// unanswered: the secrets' reads made again (the token records, the proxy
// login's wait) and the moves of what the private file keeps into the
// keyring. A keyring unlocked a moment after the start is asked again soon
// (the first pause); one that stays away is asked seldom (each pause left
// unanswered doubles the next, up to the longest), so a keyring that hangs
// costs its time limit once in that while, not on every request.
#pragma once

#include <chrono>
#include <cstdint>

namespace zantaro::platform::keyring {

class RetryPauses {
public:
    static constexpr std::chrono::seconds FirstPause{1};
    static constexpr std::chrono::seconds LongestPause{30};

    // The pause before the next try; the one after it is twice as long, up
    // to the longest.
    std::chrono::milliseconds take();
    // The keyring answered: the next pause is the first again.
    void reset() { doublings_ = 0; }

    // Every schedule's first and longest pause (tests shorten them), and
    // back to the ones above.
    static void setForTesting(std::chrono::milliseconds first, std::chrono::milliseconds longest);
    static void resetForTesting();

private:
    int doublings_ = 0;
};

}  // namespace zantaro::platform::keyring
