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

// Copies src to dst until either fails; `onData(n)` runs after each write of n
// bytes. A direction never ends without an error. Its pooled buffer is held
// only while the source has bytes at once: a read that did not fill it gives
// it back before waiting for more, so an idle direction holds no memory. It
// reads no more than the destination has room for: a destination that would
// queue the bytes (a QUIC stream over a busy connection) makes the source
// wait instead, and no buffer is held while it does.
template <typename Stream, typename OnData>
boost::asio::awaitable<CopyEnd> ioCopyPool(Stream* dst, Stream* src, OnData onData) {
    std::optional<BufferPool::Buffer> buffer;
    for (;;) {
        if (!buffer) {
            auto ready = co_await src->waitReadable();
            if (ready) co_return CopyEnd{true, ready};
        }
        // Room is asked for only once there are bytes to fill it: an idle
        // direction keeps none from the others.
        std::size_t room = dst->reserveWrite(BufferPool::kBufferSize);
        if (room == 0) {
            buffer.reset();
            auto granted = co_await dst->waitWritable(BufferPool::kBufferSize);
            if (granted.error) co_return CopyEnd{false, granted.error};
            room = granted.bytes;
        }
        if (!buffer) buffer.emplace(BufferPool::instance().take());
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
        if (read.bytes < wanted) buffer.reset();
    }
}

}  // namespace zantaro::core
