// The copy loop of one relay direction: read into a pooled buffer, write what
// was read in one write, report the count. No allocation or copy per chunk.
#pragma once

#include "proxy/errors.h"
#include "utils/buffer_pool.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>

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
// it back before waiting for more, so an idle direction holds no memory.
template <typename Stream, typename OnData>
boost::asio::awaitable<CopyEnd> ioCopyPool(Stream* dst, Stream* src, OnData onData) {
    std::optional<BufferPool::Buffer> buffer;
    for (;;) {
        if (!buffer) {
            auto ready = co_await src->waitReadable();
            if (ready) co_return CopyEnd{true, ready};
            buffer.emplace(BufferPool::instance().take());
        }
        auto read = co_await src->readSome(boost::asio::buffer(buffer->data(), buffer->size()));
        if (read.bytes > 0) {
            auto written = co_await dst->write(boost::asio::buffer(buffer->data(), read.bytes));
            if (written.bytes > 0) onData(written.bytes);
            if (written.error) co_return CopyEnd{false, written.error};
            if (written.bytes != read.bytes) co_return CopyEnd{false, proxy::ProxyErrc::short_write};
        }
        if (read.error) co_return CopyEnd{true, read.error};
        if (read.bytes == 0) co_return CopyEnd{true, boost::asio::error::eof};
        if (read.bytes < buffer->size()) buffer.reset();
    }
}

}  // namespace zantaro::core
