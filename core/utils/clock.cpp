/*
 * nowMs is the system clock's milliseconds since 1970 plus an atomic offset that tests shift:
 * after advanceForTesting(5000) it reads five seconds ahead until resetForTesting.
 */
#include "clock.h"

#include <atomic>
#include <chrono>

namespace zantaro::core::clock {
namespace {
std::atomic<int64_t> offsetMs{0};
}

int64_t nowMs() {
    using namespace std::chrono;
    const auto wall = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    return wall + offsetMs.load(std::memory_order_relaxed);
}

void advanceForTesting(int64_t milliseconds) {
    offsetMs += milliseconds;
}
void resetForTesting() {
    offsetMs = 0;
}

}  // namespace zantaro::core::clock
