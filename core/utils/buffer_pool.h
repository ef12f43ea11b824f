// Process-wide pools of fixed-size buffers: 32 KiB relay buffers and 65,507-byte
// UDP receive buffers. A holder keeps its buffer for as long as it reads; each
// pool keeps a bounded number of free buffers so a burst of connections does
// not pin its peak memory forever.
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
    // The largest UDP payload over IPv4.
    static constexpr std::size_t kDatagramSize = 65507;
    static constexpr std::size_t kMaxFree = 256;

    class Buffer {
    public:
        Buffer() = default;
        Buffer(Buffer&& other) noexcept : pool_(other.pool_), data_(std::exchange(other.data_, nullptr)) {}
        Buffer& operator=(Buffer&&) = delete;
        ~Buffer() {
            if (data_) pool_->give(data_);
        }
        unsigned char* data() const { return data_; }
        std::size_t size() const { return pool_ ? pool_->bufferSize_ : 0; }

    private:
        friend class BufferPool;
        Buffer(BufferPool* pool, unsigned char* data) : pool_(pool), data_(data) {}
        BufferPool* pool_ = nullptr;
        unsigned char* data_ = nullptr;
    };

    explicit BufferPool(std::size_t bufferSize) : bufferSize_(bufferSize) {}

    // The relays' pool.
    static BufferPool& instance();
    // The UDP relays' receive buffers.
    static BufferPool& datagrams();

    Buffer take();
    std::size_t freeCount();
    // Buffers taken and not given back yet.
    std::size_t inUse() const { return inUse_.load(std::memory_order_relaxed); }

private:
    void give(unsigned char* data);

    const std::size_t bufferSize_;
    std::mutex mutex_;
    std::vector<unsigned char*> free_;
    std::atomic<std::size_t> inUse_{0};
};

}  // namespace zantaro::core
