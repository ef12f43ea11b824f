/*
 * Pipes are lent and taken back here: take() reuses a free pipe under the mutex or makes a new
 * non-blocking one, and release() returns an emptied pipe through give() or closes it. grow()
 * enlarges a pipe within a pool-wide count. The inUse_ and grown_ atomics are shared by every
 * holder, while free_ is guarded by mutex_. A grown pipe is shrunk back before pooling, and one
 * that cannot shrink is closed.
 */
#include "proxy/pipe_pool.h"

#include <fcntl.h>
#include <unistd.h>

namespace zantaro::core::proxy {

// This pipe's own ends are released as not empty, so they are closed rather than pooled, before it
// takes over other's; other is left holding nothing.
PipePool::Pipe& PipePool::Pipe::operator=(Pipe&& other) noexcept {
    if (this != &other) {
        release(false);
        pool_ = other.pool_;
        readEnd_ = std::exchange(other.readEnd_, -1);
        writeEnd_ = std::exchange(other.writeEnd_, -1);
        capacity_ = std::exchange(other.capacity_, 0);
        grown_ = std::exchange(other.grown_, false);
        triedGrowing_ = std::exchange(other.triedGrowing_, false);
    }
    return *this;
}

void PipePool::Pipe::grow() {
    if (triedGrowing_ || readEnd_ < 0 || !pool_) return;
    triedGrowing_ = true;
    // The slot is reserved first and the add undone when over the limit, so the count never
    // exceeds kMaxGrown across threads without a lock: with 32 grown, the 33rd sees 32 and backs
    // off.
    if (pool_->grown_.fetch_add(1, std::memory_order_relaxed) >= kMaxGrown) {
        pool_->grown_.fetch_sub(1, std::memory_order_relaxed);
        return;
    }
    const int size = ::fcntl(writeEnd_, F_SETPIPE_SZ, kGrownBytes);
    // A failed call, or a size no larger than the current one, gains nothing, so the slot is given
    // back.
    if (size <= 0 || static_cast<std::size_t>(size) <= capacity_) {
        pool_->grown_.fetch_sub(1, std::memory_order_relaxed);
        return;
    }
    capacity_ = static_cast<std::size_t>(size);
    grown_ = true;
}

void PipePool::Pipe::release(bool empty) {
    if (readEnd_ < 0) return;
    const int readEnd = std::exchange(readEnd_, -1);
    const int writeEnd = std::exchange(writeEnd_, -1);
    std::size_t capacity = std::exchange(capacity_, 0);
    triedGrowing_ = false;
    if (std::exchange(grown_, false)) {
        pool_->grown_.fetch_sub(1, std::memory_order_relaxed);
        // A pooled pipe is of the usual size, so the pool never holds more
        // than its share of the kernel's allowance; one that cannot shrink
        // goes.
        const int size = empty ? ::fcntl(writeEnd, F_SETPIPE_SZ, kUsualBytes) : -1;
        if (size > 0) {
            capacity = static_cast<std::size_t>(size);
        } else {
            empty = false;
        }
    }
    // inUse_ falls on every release of a held pipe, whether it is pooled or closed.
    if (pool_) pool_->inUse_.fetch_sub(1, std::memory_order_relaxed);
    if (empty && pool_) {
        pool_->give(FreePipe{readEnd, writeEnd, capacity});
        return;
    }
    ::close(readEnd);
    ::close(writeEnd);
}

PipePool& PipePool::instance() {
    static auto* pool = new PipePool();
    return *pool;
}

PipePool::Pipe PipePool::take() {
    {
        std::lock_guard lock(mutex_);
        if (!free_.empty()) {
            const FreePipe pipe = free_.back();
            free_.pop_back();
            inUse_.fetch_add(1, std::memory_order_relaxed);
            return Pipe(this, pipe.readEnd, pipe.writeEnd, pipe.capacity);
        }
    }
    int ends[2];
    // With no descriptor left, an empty Pipe is returned; its bool is false.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return Pipe();
    const int capacity = ::fcntl(ends[1], F_GETPIPE_SZ);
    inUse_.fetch_add(1, std::memory_order_relaxed);
    // When the size query fails, the capacity reads 0.
    return Pipe(this, ends[0], ends[1], capacity > 0 ? static_cast<std::size_t>(capacity) : 0);
}

std::size_t PipePool::freeCount() {
    std::lock_guard lock(mutex_);
    return free_.size();
}

void PipePool::give(FreePipe pipe) {
    {
        std::lock_guard lock(mutex_);
        // Past kMaxFree the pipe is closed, outside the lock.
        if (free_.size() < kMaxFree) {
            free_.push_back(pipe);
            return;
        }
    }
    ::close(pipe.readEnd);
    ::close(pipe.writeEnd);
}

}  // namespace zantaro::core::proxy
