/*
 * Each direction's Window sums bytes from its start. Once a second has passed, it turns the sum
 * into a bytes-per-second rate and raises the peak if the rate is higher. The overloads without a
 * time use clock::nowMs.
 */
#include "proxy/bandwidth_monitor.h"

#include "utils/clock.h"

#include <algorithm>

namespace zantaro::core::proxy {

void BandwidthMonitor::Window::add(int64_t count, int64_t nowMs) {
    int64_t opened = start.load(std::memory_order_relaxed);
    // A start of 0 means no window is open yet; the first caller opens one at its own time.
    if (opened == 0 && start.compare_exchange_strong(opened, nowMs)) opened = nowMs;
    total.fetch_add(count, std::memory_order_relaxed);

    const int64_t elapsed = nowMs - opened;
    if (elapsed < 1000) return;
    // Only the caller that moves the window's start closes it.
    if (!start.compare_exchange_strong(opened, nowMs)) return;
    const int64_t taken = total.exchange(0);
    // The rate divides by whole seconds, at least one: 5000 bytes over 2500 ms gives 5000 / 2 =
    // 2500 B/s.
    const int64_t seconds = std::max<int64_t>(1, elapsed / 1000);
    const int64_t rate = taken / seconds;
    int64_t best = peak.load(std::memory_order_relaxed);
    while (best < rate && !peak.compare_exchange_weak(best, rate)) {
    }
}

void BandwidthMonitor::AddUpBytes(int64_t count, int64_t nowMs) {
    up_.add(count, nowMs);
}

void BandwidthMonitor::AddDownByte(int64_t count, int64_t nowMs) {
    down_.add(count, nowMs);
}

void BandwidthMonitor::AddUpBytes(int64_t count) {
    up_.add(count, clock::nowMs());
}

void BandwidthMonitor::AddDownByte(int64_t count) {
    down_.add(count, clock::nowMs());
}

}  // namespace zantaro::core::proxy
