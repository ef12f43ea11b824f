/*
 * Gives growing pauses between keyring retries. The first and longest pauses are process-wide
 * atomics shared by every schedule; each RetryPauses counts only its own doublings. With 1 s and
 * 30 s, take returns 1, 2, 4, 8, 16, 30, 30 seconds.
 */
#include "keyring_retry.h"

#include <algorithm>
#include <atomic>

namespace zantaro::platform::keyring {
namespace {

using std::chrono::milliseconds;

std::atomic<int64_t> firstMs{milliseconds(RetryPauses::FirstPause).count()};
std::atomic<int64_t> longestMs{milliseconds(RetryPauses::LongestPause).count()};

}  // namespace

milliseconds RetryPauses::take() {
    const int64_t longest = longestMs.load();
    int64_t pause = std::min(firstMs.load(), longest);
    // Doubled as often as tries were taken, never past the longest.
    for (int doubled = 0; doubled < doublings_; ++doubled) pause = std::min(pause * 2, longest);
    // Counting stops at the longest, and a zero pause never grows.
    if (pause > 0 && pause < longest) ++doublings_;
    return milliseconds(pause);
}

void RetryPauses::setForTesting(milliseconds first, milliseconds longest) {
    firstMs = first.count();
    longestMs = longest.count();
}

void RetryPauses::resetForTesting() {
    setForTesting(FirstPause, LongestPause);
}

}  // namespace zantaro::platform::keyring
