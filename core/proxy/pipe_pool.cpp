#include "proxy/pipe_pool.h"

#include <fcntl.h>
#include <unistd.h>

namespace zantaro::core::proxy {

PipePool::Pipe& PipePool::Pipe::operator=(Pipe&& other) noexcept {
    if (this != &other) {
        release(false);
        pool_ = other.pool_;
        readEnd_ = std::exchange(other.readEnd_, -1);
        writeEnd_ = std::exchange(other.writeEnd_, -1);
    }
    return *this;
}

void PipePool::Pipe::release(bool empty) {
    if (readEnd_ < 0) return;
    const int readEnd = std::exchange(readEnd_, -1);
    const int writeEnd = std::exchange(writeEnd_, -1);
    if (pool_) pool_->inUse_.fetch_sub(1, std::memory_order_relaxed);
    if (empty && pool_) {
        pool_->give(readEnd, writeEnd);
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
            const auto [readEnd, writeEnd] = free_.back();
            free_.pop_back();
            inUse_.fetch_add(1, std::memory_order_relaxed);
            return Pipe(this, readEnd, writeEnd);
        }
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return Pipe();
    inUse_.fetch_add(1, std::memory_order_relaxed);
    return Pipe(this, ends[0], ends[1]);
}

std::size_t PipePool::freeCount() {
    std::lock_guard lock(mutex_);
    return free_.size();
}

void PipePool::give(int readEnd, int writeEnd) {
    {
        std::lock_guard lock(mutex_);
        if (free_.size() < kMaxFree) {
            free_.emplace_back(readEnd, writeEnd);
            return;
        }
    }
    ::close(readEnd);
    ::close(writeEnd);
}

}  // namespace zantaro::core::proxy
