// The copy loop of one relay direction: read into a pooled buffer, write what
// was read in one write, report the count. No allocation or copy per chunk.
#pragma once

#include "proxy/errors.h"
#include "utils/buffer_pool.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>

#include <algorithm>
#include <cstddef>
#include <optional>

namespace zantaro::core {

// Why a direction ended: `readSide` is true when its read failed (a clean end
// of the source included, as asio::error::eof), false when its write failed.
struct CopyEnd {
    bool readSide = true;
    boost::system::error_code error;
};

// A relay buffer: a large one for a bulk transfer while the bulk pool has one
// to spare, the usual small one otherwise.
inline BufferPool::Buffer takeRelayBuffer(bool bulk) {
    if (bulk) {
        if (auto large = BufferPool::bulk().take()) return large;
    }
    return BufferPool::instance().take();
}

// Copies src to dst until either fails; `onData(n)` runs after each write of n
// bytes. A direction never ends without an error. Its pooled buffer is held
// only while the source has bytes at once: a read that did not fill it gives
// it back before waiting for more, so an idle direction holds no memory. It
// reads no more than the destination has room for: a destination that would
// queue the bytes (a QUIC stream over a busy connection) makes the source
// wait instead, and no buffer is held while it does.
//
// With `growForBulk`, a source that fills the small buffer gets a large one
// (when the bulk pool has one to spare) for as long as its reads stay large,
// so a bulk transfer moves 256 KiB per system call each way. A bulk buffer is
// never held while the source is waited for.
template <typename Stream, typename OnData>
boost::asio::awaitable<CopyEnd> ioCopyPool(Stream* dst, Stream* src, OnData onData, bool growForBulk = false) {
    std::optional<BufferPool::Buffer> buffer;
    bool bulk = false;
    for (;;) {
        if (!buffer) {
            auto ready = co_await src->waitReadable();
            if (ready) co_return CopyEnd{true, ready};
        }
        const std::size_t wantedRoom = bulk ? BufferPool::kBulkBufferSize : BufferPool::kBufferSize;
        // Room is asked for only once there are bytes to fill it: an idle
        // direction keeps none from the others.
        std::size_t room = dst->reserveWrite(wantedRoom);
        if (room == 0) {
            buffer.reset();
            auto granted = co_await dst->waitWritable(wantedRoom);
            if (granted.error) co_return CopyEnd{false, granted.error};
            room = granted.bytes;
        }
        if (!buffer) buffer.emplace(takeRelayBuffer(bulk));
        const std::size_t wanted = std::min(room, buffer->size());
        auto read = co_await src->readSome(boost::asio::buffer(buffer->data(), wanted));
        if (read.bytes > 0) {
            auto written = co_await dst->write(boost::asio::buffer(buffer->data(), read.bytes));
            if (written.bytes > 0) onData(written.bytes);
            if (written.error) co_return CopyEnd{false, written.error};
            if (written.bytes != read.bytes) co_return CopyEnd{false, proxy::ProxyErrc::short_write};
        }
        if (read.error) co_return CopyEnd{true, read.error};
        if (read.bytes == 0) co_return CopyEnd{true, boost::asio::error::eof};
        bulk = growForBulk && read.bytes >= BufferPool::kBufferSize;
        // A short read gives the buffer back. So does every round of a bulk
        // transfer: a read that happened to empty the source must not leave
        // 256 KiB held while the next one waits, and taking the buffer again
        // from the pool costs a lock per 256 KiB. A small buffer that has
        // just filled makes way for a large one the same way.
        if (read.bytes < wanted || bulk) buffer.reset();
    }
}

}  // namespace zantaro::core
