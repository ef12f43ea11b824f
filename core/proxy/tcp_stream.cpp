#include "proxy/tcp_stream.h"

#include "utils/use_tuple.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <sys/socket.h>
#include <unistd.h>

namespace zantaro::core::proxy {

namespace {

constexpr int kMaxAtOnce = 16;

bool wouldBlock(const boost::system::error_code& error) {
    return error == asio::error::would_block || error == asio::error::try_again;
}

}  // namespace

std::string endpointText(const asio::ip::tcp::endpoint& endpoint) {
    const auto host = endpoint.address().to_string();
    if (endpoint.address().is_v6()) return "[" + host + "]:" + std::to_string(endpoint.port());
    return host + ":" + std::to_string(endpoint.port());
}

TcpStream::TcpStream(asio::ip::tcp::socket socket) : socket_(std::move(socket)), home_(socket_.get_executor()) {
    boost::system::error_code ignored;
    const auto local = socket_.local_endpoint(ignored);
    if (!ignored) {
        localEndpoint_ = local;
        localAddress_ = endpointText(local);
    }
    const auto remote = socket_.remote_endpoint(ignored);
    if (!ignored) remoteAddress_ = endpointText(remote);
    // Small writes (handshake replies, interactive traffic) go out at once.
    socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
    // Reads and writes first try the socket directly; only one that would
    // wait goes through the event loop.
    socket_.non_blocking(true, ignored);
}

asio::awaitable<IoResult> TcpStream::readSome(asio::mutable_buffer buffer) {
    if (unreadOffset_ < unread_.size()) {
        const std::size_t count = std::min(buffer.size(), unread_.size() - unreadOffset_);
        std::memcpy(buffer.data(), unread_.data() + unreadOffset_, count);
        unreadOffset_ += count;
        if (unreadOffset_ == unread_.size()) {
            // Its room goes too: the connection may stay open for long.
            std::string().swap(unread_);
            unreadOffset_ = 0;
        }
        co_return IoResult{{}, count};
    }
    if (closed_.load(std::memory_order_relaxed)) co_return IoResult{asio::error::operation_aborted, 0};
    if (buffer.size() > 0 && readsAtOnce_ < kMaxAtOnce) {
        boost::system::error_code error;
        const std::size_t count = socket_.read_some(buffer, error);
        if (!wouldBlock(error)) {
            ++readsAtOnce_;
            co_return IoResult{error, count};
        }
    }
    readsAtOnce_ = 0;
    auto [error, count] = co_await socket_.async_read_some(buffer, useTuple);
    co_return IoResult{error, count};
}

asio::awaitable<boost::system::error_code> TcpStream::waitReadable() {
    if (unreadOffset_ < unread_.size()) co_return boost::system::error_code{};
    if (closed_.load(std::memory_order_relaxed)) co_return asio::error::operation_aborted;
    // A readiness edge left over from bytes an earlier read already took
    // ends a wait with nothing to read; a caller would then hold its buffer
    // through a read that waits after all. So the wait goes on until a peek
    // finds bytes, the end or an error. The socket reports an error once,
    // so the peek's error is the answer.
    for (;;) {
        char byte = 0;
        const ssize_t peeked = ::recv(socket_.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (peeked >= 0) co_return boost::system::error_code{};
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            co_return boost::system::error_code(errno, boost::system::system_category());
        }
        auto [error] = co_await socket_.async_wait(asio::ip::tcp::socket::wait_read, useTuple);
        if (error) co_return error;
        if (closed_.load(std::memory_order_relaxed)) co_return asio::error::operation_aborted;
    }
}

asio::awaitable<IoResult> TcpStream::write(asio::const_buffer buffer) {
    if (closed_.load(std::memory_order_relaxed)) co_return IoResult{asio::error::operation_aborted, 0};
    std::size_t done = 0;
    if (writesAtOnce_ < kMaxAtOnce) {
        boost::system::error_code error;
        done = socket_.write_some(buffer, error);
        if (error && !wouldBlock(error)) co_return IoResult{error, done};
        if (done == buffer.size()) {
            ++writesAtOnce_;
            co_return IoResult{{}, done};
        }
    }
    writesAtOnce_ = 0;
    auto [error, count] = co_await asio::async_write(socket_, buffer + done, useTuple);
    co_return IoResult{error, done + count};
}

void TcpStream::closeWrite() {
    boost::system::error_code ignored;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
}

void TcpStream::close() {
    if (closed_.exchange(true)) return;
    // The socket belongs to its strand; closing there keeps it race-free
    // while a read and a write may be pending on it.
    auto self = std::static_pointer_cast<TcpStream>(shared_from_this());
    asio::dispatch(executor(), [self] {
        boost::system::error_code ignored;
        self->socket_.close(ignored);
    });
}

asio::any_io_executor TcpStream::executor() const {
    std::lock_guard lock(homeMutex_);
    return home_;
}

void TcpStream::moveTo(const asio::any_io_executor& executor) {
    std::lock_guard lock(homeMutex_);
    home_ = executor;
    // The socket's readiness is watched by its own io_context. On another one
    // than the relay's, every wait would end with one loop's thread waking
    // the other's: the socket follows its relay instead.
    auto& target = asio::query(executor, asio::execution::context);
    if (&target == &asio::query(socket_.get_executor(), asio::execution::context)) return;
    if (closed_.load() || !socket_.is_open()) return;
    moveSocket(socket_, executor);
}

void TcpStream::sendingEnded() {
    if (auto callback = std::exchange(onSendingEnded_, nullptr)) callback();
}

std::string TcpStream::localAddress() const {
    return localAddress_;
}

std::string TcpStream::remoteAddress() const {
    return remoteAddress_;
}

void TcpStream::unread(std::string_view bytes) {
    unread_.insert(unread_.begin() + static_cast<std::ptrdiff_t>(unreadOffset_), bytes.begin(), bytes.end());
}

}  // namespace zantaro::core::proxy
