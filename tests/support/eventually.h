// Waiting for a condition from a test thread, without a loop of its own.
#pragma once

#include <chrono>
#include <thread>

namespace zantaro::test {

// Waits until `condition` holds or `within` passes; answers the condition.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds within = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace zantaro::test
