// Byte queues of QUIC streams, made of fixed blocks that never move: QUIC
// keeps pointers into sent data until the peer acknowledges it.
#pragma once

#include <ngtcp2/ngtcp2.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <deque>
#include <vector>

namespace zantaro::core::proxy {

// Blocks for one connection's streams; used from the connection's strand only.
// Free blocks are kept while the connection carries streams and freed once
// its last stream is gone.
// Blocks are small because a stream's last block is mostly empty: with a
// thousand streams each holding a short write, the unused tail of their last
// blocks would outweigh the bytes themselves. A packet spans at most two.
class BlockPool {
public:
    static constexpr std::size_t kBlockSize = 4096;

    BlockPool() = default;
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;
    ~BlockPool() {
        for (auto* block : free_) delete[] block;
    }

    unsigned char* take() {
        if (free_.empty()) return new unsigned char[kBlockSize];
        auto* block = free_.back();
        free_.pop_back();
        return block;
    }
    void give(unsigned char* block) {
        if (free_.size() < kMaxFree) {
            free_.push_back(block);
        } else {
            delete[] block;
        }
    }
    // Frees the blocks kept for reuse: the connection has gone idle.
    void releaseFree() {
        for (auto* block : free_) delete[] block;
        free_.clear();
        free_.shrink_to_fit();
    }
    std::size_t freeCount() const { return free_.size(); }

private:
    // A megabyte kept for reuse, whatever the block size.
    static constexpr std::size_t kMaxFree = (1024 * 1024) / kBlockSize;
    std::vector<unsigned char*> free_;
};

class ByteQueue {
public:
    explicit ByteQueue(BlockPool* pool) : pool_(pool) {}
    ByteQueue(const ByteQueue&) = delete;
    ByteQueue& operator=(const ByteQueue&) = delete;
    ~ByteQueue() { clear(); }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    void append(const unsigned char* data, std::size_t count) {
        while (count > 0) {
            const std::size_t end = head_ + size_;
            const std::size_t used = end % BlockPool::kBlockSize;
            if (used == 0 && end / BlockPool::kBlockSize == blocks_.size()) blocks_.push_back(pool_->take());
            const std::size_t room = BlockPool::kBlockSize - used;
            const std::size_t chunk = std::min(room, count);
            std::memcpy(blocks_[end / BlockPool::kBlockSize] + used, data, chunk);
            data += chunk;
            count -= chunk;
            size_ += chunk;
        }
    }

    // Copies up to `count` bytes from the front into `dest` and drops them.
    std::size_t copyOut(unsigned char* dest, std::size_t count) {
        count = std::min(count, size_);
        std::size_t done = 0;
        while (done < count) {
            const std::size_t chunk = std::min(count - done, BlockPool::kBlockSize - head_);
            std::memcpy(dest + done, blocks_.front() + head_, chunk);
            done += chunk;
            drop(chunk);
        }
        return done;
    }

    // Drops `count` bytes from the front (acknowledged send data).
    void release(std::size_t count) {
        count = std::min(count, size_);
        while (count > 0) {
            const std::size_t chunk = std::min(count, BlockPool::kBlockSize - head_);
            drop(chunk);
            count -= chunk;
        }
    }

    // Vectors over the bytes from `offset` (counted from the front) to the end.
    std::size_t gather(std::size_t offset, ngtcp2_vec* vectors, std::size_t maxVectors) const {
        std::size_t count = 0;
        std::size_t position = head_ + offset;
        const std::size_t end = head_ + size_;
        while (position < end && count < maxVectors) {
            const std::size_t inBlock = position % BlockPool::kBlockSize;
            const std::size_t chunk = std::min(end - position, BlockPool::kBlockSize - inBlock);
            vectors[count].base = blocks_[position / BlockPool::kBlockSize] + inBlock;
            vectors[count].len = chunk;
            ++count;
            position += chunk;
        }
        return count;
    }

    void clear() {
        for (auto* block : blocks_) pool_->give(block);
        blocks_.clear();
        head_ = 0;
        size_ = 0;
    }

private:
    void drop(std::size_t count) {
        head_ += count;
        size_ -= count;
        if (head_ == BlockPool::kBlockSize || size_ == 0) {
            if (head_ == BlockPool::kBlockSize || (size_ == 0 && !blocks_.empty())) {
                pool_->give(blocks_.front());
                blocks_.pop_front();
            }
            head_ = 0;
        }
    }

    BlockPool* pool_;
    std::deque<unsigned char*> blocks_;
    std::size_t head_ = 0;  // offset of the first byte in the first block
    std::size_t size_ = 0;
};

}  // namespace zantaro::core::proxy
