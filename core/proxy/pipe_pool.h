// Kernel pipes for relays that move bytes between two TCP sockets with
// splice(2): the bytes never enter this process, and a relay holds a pipe only
// while bytes are in flight, so idle tunnels cost no buffer at all.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

namespace zantaro::core::proxy {

class PipePool {
public:
    // Free pipes kept for the next burst; the rest are closed.
    static constexpr std::size_t kMaxFree = 64;

    // One pipe, back to its pool when released empty; closed otherwise.
    class Pipe {
    public:
        Pipe() = default;
        Pipe(Pipe&& other) noexcept
            : pool_(other.pool_), readEnd_(std::exchange(other.readEnd_, -1)), writeEnd_(std::exchange(other.writeEnd_, -1)) {}
        Pipe& operator=(Pipe&& other) noexcept;
        ~Pipe() { release(false); }

        explicit operator bool() const { return readEnd_ >= 0; }
        int readEnd() const { return readEnd_; }
        int writeEnd() const { return writeEnd_; }
        // Gives the pipe back; `empty` says nothing is left in it, so the
        // next holder starts clean. A pipe with bytes in it is closed.
        void release(bool empty);

    private:
        friend class PipePool;
        Pipe(PipePool* pool, int readEnd, int writeEnd) : pool_(pool), readEnd_(readEnd), writeEnd_(writeEnd) {}
        PipePool* pool_ = nullptr;
        int readEnd_ = -1;
        int writeEnd_ = -1;
    };

    static PipePool& instance();

    // A pipe, or none when the process has no descriptor left for one (the
    // caller copies through a buffer instead).
    Pipe take();
    std::size_t freeCount();
    // Pipes taken and not released yet.
    std::size_t inUse() const { return inUse_.load(std::memory_order_relaxed); }

private:
    void give(int readEnd, int writeEnd);

    std::mutex mutex_;
    std::vector<std::pair<int, int>> free_;
    std::atomic<std::size_t> inUse_{0};
};

}  // namespace zantaro::core::proxy
