// Peak throughput of an instance each way, measured over windows of at least
// one second that close when bytes arrive after the second has passed.
#pragma once

#include <atomic>
#include <cstdint>

namespace zantaro::core::proxy {

class BandwidthMonitor {
public:
    void AddUpBytes(int64_t count, int64_t nowMs);
    void AddDownByte(int64_t count, int64_t nowMs);
    void AddUpBytes(int64_t count);
    void AddDownByte(int64_t count);

    int64_t LastMaxUpBW() const { return up_.peak.load(std::memory_order_relaxed); }
    int64_t LastMaxDownBW() const { return down_.peak.load(std::memory_order_relaxed); }

private:
    // Lock-free: many relays of one instance count into the same window.
    struct Window {
        std::atomic<int64_t> start{0};
        std::atomic<int64_t> total{0};
        std::atomic<int64_t> peak{0};
        void add(int64_t count, int64_t nowMs);
    };
    Window up_;
    Window down_;
};

}  // namespace zantaro::core::proxy
