/*
 * Three pools lend fixed-size buffers and are never destroyed. take counts a buffer as in use,
 * then reuses a kept one or allocates. A Buffer's destructor hands it back through give, which
 * keeps it while the pool is under its free limit. When a pool's last buffer comes back, give asks
 * trimWhenQuiet for trimIfIdle, which frees kept buffers only if all three pools are idle.
 */
#include "utils/buffer_pool.h"

#include "utils/idle_trim.h"

namespace zantaro::core {

BufferPool& BufferPool::instance() {
    static auto* pool = new BufferPool(kBufferSize);
    return *pool;
}

BufferPool& BufferPool::bulk() {
    static auto* pool = new BufferPool(kBulkBufferSize, kMaxFreeBulk, kMaxBulkInUse);
    return *pool;
}

BufferPool& BufferPool::datagrams() {
    static auto* pool = new BufferPool(kDatagramSize);
    return *pool;
}

BufferPool::Buffer BufferPool::take() {
    // The count is raised before the check, so two racing takers cannot both pass the limit; the
    // one over it undoes its step and gets an empty Buffer.
    if (inUse_.fetch_add(1, std::memory_order_relaxed) >= maxInUse_) {
        inUse_.fetch_sub(1, std::memory_order_relaxed);
        return Buffer();
    }
    taken_.fetch_add(1, std::memory_order_relaxed);
    {
        std::lock_guard lock(mutex_);
        if (!free_.empty()) {
            unsigned char* data = free_.back();
            free_.pop_back();
            return Buffer(this, data);
        }
    }
    return Buffer(this, new unsigned char[bufferSize_]);
}

void BufferPool::trimIfIdle() {
    BufferPool* pools[] = {&instance(), &bulk(), &datagrams()};
    for (BufferPool* pool : pools) {
        // One pool with a buffer out leaves all three untouched.
        if (pool->inUse() != 0) return;
    }
    for (BufferPool* pool : pools) pool->releaseFree();
    returnUnusedHeap();
}

void BufferPool::releaseFree() {
    std::vector<unsigned char*> released;
    {
        std::lock_guard lock(mutex_);
        released.swap(free_);
    }
    for (auto* data : released) delete[] data;
}

std::size_t BufferPool::freeCount() {
    std::lock_guard lock(mutex_);
    return free_.size();
}

void BufferPool::give(unsigned char* data) {
    if (inUse_.fetch_sub(1, std::memory_order_relaxed) == 1) trimWhenQuiet(&BufferPool::trimIfIdle);
    {
        std::lock_guard lock(mutex_);
        if (free_.size() < maxFree_) {
            free_.push_back(data);
            return;
        }
    }
    delete[] data;
}

}  // namespace zantaro::core
