// One process-wide pool of 32 KiB relay buffers. A copy direction holds one
// buffer for its whole life; the pool keeps a bounded number of free buffers
// so a burst of connections does not pin its peak memory forever.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace zantaro::core {

class BufferPool {
public:
    static constexpr std::size_t kBufferSize = 32768;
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
        static constexpr std::size_t size() { return kBufferSize; }

    private:
        friend class BufferPool;
        Buffer(BufferPool* pool, unsigned char* data) : pool_(pool), data_(data) {}
        BufferPool* pool_ = nullptr;
        unsigned char* data_ = nullptr;
    };

    static BufferPool& instance();

    Buffer take();
    std::size_t freeCount();

private:
    void give(unsigned char* data);

    std::mutex mutex_;
    std::vector<unsigned char*> free_;
};

}  // namespace zantaro::core
