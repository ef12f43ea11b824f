// One relay direction between two TCP sockets through a kernel pipe with
// splice(2): the bytes never pass through this process, and reading from the
// source and sending to the destination overlap, the pipe and the sockets'
// own buffers holding what is in flight. The pipe is held only while bytes
// are in it.
#pragma once

#include "proxy/copy_loop.h"
#include "proxy/pipe_pool.h"
#include "proxy/tcp_stream.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fcntl.h>
#include <cerrno>
#include <cstddef>

namespace zantaro::core::proxy {

namespace splicing {

// As much as one call may move; the pipe takes what fits.
constexpr std::size_t kMaxMove = std::size_t{1} << 20;
// Rounds in a row that moved bytes without waiting; after them the loop lets
// the other connections on its executor have a turn.
constexpr int kRoundsAtOnce = 16;

inline boost::system::error_code lastError() {
    return {errno, boost::system::system_category()};
}

}  // namespace splicing

// True when the direction from src to dst can be spliced: both are TCP
// sockets and src holds no bytes a handshake reader put back.
inline bool canSplice(ByteStream* dst, ByteStream* src) {
    auto* from = dynamic_cast<TcpStream*>(src);
    return from && !from->hasUnread() && dynamic_cast<TcpStream*>(dst);
}

// Copies src to dst until either fails, as ioCopyPool does (same ends, same
// `onData(n)` after every n bytes written). Without a free descriptor for a
// pipe it copies through a pooled buffer instead.
template <typename OnData>
boost::asio::awaitable<CopyEnd> spliceCopy(TcpStream* dst, TcpStream* src, OnData onData) {
    namespace asio = boost::asio;
    constexpr auto useTuple = asio::as_tuple(asio::use_awaitable);
    constexpr unsigned kFlags = SPLICE_F_MOVE | SPLICE_F_NONBLOCK;

    auto ready = co_await src->waitReadable();
    if (ready) co_return CopyEnd{true, ready};

    const int from = src->socket().native_handle();
    const int to = dst->socket().native_handle();
    PipePool::Pipe pipe;
    std::size_t inPipe = 0;
    bool srcEnded = false;
    boost::system::error_code srcError;
    int rounds = 0;
    for (;;) {
        if (!pipe) {
            pipe = PipePool::instance().take();
            if (!pipe) co_return co_await ioCopyPool(dst, src, std::move(onData));
        }
        if (src->isClosed() || dst->isClosed()) co_return CopyEnd{true, asio::error::operation_aborted};

        bool moved = false;
        if (!srcEnded) {
            const ssize_t count = ::splice(from, nullptr, pipe.writeEnd(), nullptr, splicing::kMaxMove, kFlags);
            if (count > 0) {
                inPipe += static_cast<std::size_t>(count);
                moved = true;
                // The source had more than the pipe holds: a bulk transfer,
                // which moves more per call through a larger pipe.
                if (inPipe >= pipe.capacity()) pipe.grow();
            } else if (count == 0) {
                srcEnded = true;
                srcError = asio::error::eof;
            } else if (errno == EINTR) {
                moved = true;
            } else if (errno != EAGAIN) {
                // The source failed; what it delivered before still goes out.
                srcEnded = true;
                srcError = splicing::lastError();
            }
            // EAGAIN: nothing to read, or the pipe is full.
        }
        if (inPipe > 0) {
            const ssize_t count = ::splice(pipe.readEnd(), nullptr, to, nullptr, inPipe, kFlags);
            if (count > 0) {
                inPipe -= static_cast<std::size_t>(count);
                moved = true;
                onData(static_cast<std::size_t>(count));
            } else if (count == 0) {
                co_return CopyEnd{false, ProxyErrc::short_write};
            } else if (errno != EAGAIN && errno != EINTR) {
                co_return CopyEnd{false, splicing::lastError()};
            }
        }
        if (srcEnded && inPipe == 0) {
            pipe.release(true);
            co_return CopyEnd{true, srcError};
        }
        if (moved) {
            if (++rounds < splicing::kRoundsAtOnce) continue;
            rounds = 0;
            co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
            continue;
        }
        rounds = 0;
        if (inPipe > 0) {
            // The destination's send buffer is full; the source keeps filling
            // its own receive buffer meanwhile.
            auto [error] = co_await dst->socket().async_wait(asio::ip::tcp::socket::wait_write, useTuple);
            if (error) co_return CopyEnd{false, error};
        } else {
            // Nothing in flight: an idle direction holds no pipe.
            pipe.release(true);
            auto [error] = co_await src->socket().async_wait(asio::ip::tcp::socket::wait_read, useTuple);
            if (error) co_return CopyEnd{true, error};
        }
    }
}

}  // namespace zantaro::core::proxy
