// Process-wide pools of fixed-size buffers: 32 KiB relay buffers, 256 KiB
// buffers for relays in the middle of a bulk transfer, and 65,507-byte UDP
// receive buffers. A holder keeps its buffer for as long as it reads; each
// pool keeps a bounded number of free buffers for the burst's next
// connections, and none once the pools have gone unused for a moment
// (utils/idle_trim.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace zantaro::core {

class BufferPool {
public:
    static constexpr std::size_t kBufferSize = 32768;
    // A bulk transfer moves this much per read and per write: the system
    // calls, and the wake-ups of whoever reads the other end, are then few
    // per byte.
    static constexpr std::size_t kBulkBufferSize = 262144;
    // At most this many bulk buffers at once (8 MiB): beyond them a relay
    // carries on with its small one.
    static constexpr std::size_t kMaxBulkInUse = 32;
    // The largest UDP payload over IPv4.
    static constexpr std::size_t kDatagramSize = 65507;
    static constexpr std::size_t kMaxFree = 256;
    static constexpr std::size_t kMaxFreeBulk = 8;

    class Buffer {
    public:
        Buffer() = default;
        Buffer(Buffer&& other) noexcept : pool_(other.pool_), data_(std::exchange(other.data_, nullptr)) {}
        Buffer& operator=(Buffer&&) = delete;
        ~Buffer() {
            if (data_) pool_->give(data_);
        }
        explicit operator bool() const { return data_ != nullptr; }
        unsigned char* data() const { return data_; }
        std::size_t size() const { return pool_ ? pool_->bufferSize_ : 0; }

    private:
        friend class BufferPool;
        Buffer(BufferPool* pool, unsigned char* data) : pool_(pool), data_(data) {}
        BufferPool* pool_ = nullptr;
        unsigned char* data_ = nullptr;
    };

    explicit BufferPool(std::size_t bufferSize, std::size_t maxFree = kMaxFree,
                        std::size_t maxInUse = static_cast<std::size_t>(-1))
        : bufferSize_(bufferSize), maxFree_(maxFree), maxInUse_(maxInUse) {}
    BufferPool(const BufferPool&) = delete;
    BufferPool& operator=(const BufferPool&) = delete;
    // Frees the buffers kept for reuse; every buffer taken must be back.
    ~BufferPool() {
        for (auto* data : free_) delete[] data;
    }

    // The relays' pool.
    static BufferPool& instance();
    // The relays' large buffers, for the length of a bulk transfer.
    static BufferPool& bulk();
    // The UDP relays' receive buffers.
    static BufferPool& datagrams();

    // A buffer; an empty one when the pool's limit of buffers in use is reached.
    Buffer take();
    std::size_t freeCount();
    // Frees the buffers kept for reuse (traffic has ended for now).
    void releaseFree();
    // When no pool has a buffer in use: frees every pool's kept buffers and
    // gives the allocator's unused pages back. The last buffer in use coming
    // back asks for it a quiet moment later.
    static void trimIfIdle();
    // Buffers taken and not given back yet.
    std::size_t inUse() const { return inUse_.load(std::memory_order_relaxed); }
    // Buffers handed out since the start.
    std::size_t taken() const { return taken_.load(std::memory_order_relaxed); }

private:
    void give(unsigned char* data);

    const std::size_t bufferSize_;
    const std::size_t maxFree_;
    const std::size_t maxInUse_;
    std::atomic<std::size_t> taken_{0};
    std::mutex mutex_;
    std::vector<unsigned char*> free_;
    std::atomic<std::size_t> inUse_{0};
};

}  // namespace zantaro::core
