// Kernel pipes for relays that move bytes between two TCP sockets with
// splice(2): the bytes never enter this process, and a relay holds a pipe only
// while bytes are in flight, so idle tunnels cost no buffer at all. A pipe
// that a bulk transfer keeps full may grow, so each splice moves more and the
// relay makes fewer calls per byte; it is back to its usual size when pooled.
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
    // What a grown pipe holds, and the kernel's own size for a new pipe,
    // which a grown one returns to.
    static constexpr int kGrownBytes = 512 * 1024;
    static constexpr int kUsualBytes = 64 * 1024;
    // Pipes grown at once. The kernel charges a user's pipes against a shared
    // allowance (64 MiB by default) and gives tiny pipes to one over it, so
    // grown pipes take a quarter of it at most.
    static constexpr std::size_t kMaxGrown = 32;

    // One pipe, back to its pool when released empty; closed otherwise.
    class Pipe {
    public:
        Pipe() = default;
        Pipe(Pipe&& other) noexcept
            : pool_(other.pool_),
              readEnd_(std::exchange(other.readEnd_, -1)),
              writeEnd_(std::exchange(other.writeEnd_, -1)),
              capacity_(std::exchange(other.capacity_, 0)),
              grown_(std::exchange(other.grown_, false)),
              triedGrowing_(std::exchange(other.triedGrowing_, false)) {}
        Pipe& operator=(Pipe&& other) noexcept;
        ~Pipe() { release(false); }

        explicit operator bool() const { return readEnd_ >= 0; }
        int readEnd() const { return readEnd_; }
        int writeEnd() const { return writeEnd_; }
        // Bytes the pipe holds when full.
        std::size_t capacity() const { return capacity_; }
        // Makes the pipe hold kGrownBytes, once per holding; it stays as it is
        // when the pool's share of grown pipes is taken or the kernel refuses.
        void grow();
        // Gives the pipe back; `empty` says nothing is left in it, so the
        // next holder starts clean. A pipe with bytes in it is closed.
        void release(bool empty);

    private:
        friend class PipePool;
        Pipe(PipePool* pool, int readEnd, int writeEnd, std::size_t capacity)
            : pool_(pool), readEnd_(readEnd), writeEnd_(writeEnd), capacity_(capacity) {}
        PipePool* pool_ = nullptr;
        int readEnd_ = -1;
        int writeEnd_ = -1;
        std::size_t capacity_ = 0;
        bool grown_ = false;
        bool triedGrowing_ = false;
    };

    static PipePool& instance();

    // A pipe, or none when the process has no descriptor left for one (the
    // caller copies through a buffer instead).
    Pipe take();
    std::size_t freeCount();
    // Pipes taken and not released yet.
    std::size_t inUse() const { return inUse_.load(std::memory_order_relaxed); }
    // Pipes grown and not released yet.
    std::size_t grown() const { return grown_.load(std::memory_order_relaxed); }

private:
    struct FreePipe {
        int readEnd;
        int writeEnd;
        std::size_t capacity;
    };
    void give(FreePipe pipe);

    std::mutex mutex_;
    std::vector<FreePipe> free_;
    std::atomic<std::size_t> inUse_{0};
    std::atomic<std::size_t> grown_{0};
};

}  // namespace zantaro::core::proxy
