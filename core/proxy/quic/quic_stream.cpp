/*
 * Presents one stream of a QuicConnection as a byte stream with reads, readiness waits, writes,
 * room reservations, half-close and release. When the caller already runs on the connection's
 * strand, each operation first tries the immediate call (readNow, writeNow, reserveNow), and
 * otherwise awaits the connection's asynchronous counterpart. The atomic closed_ flag lets
 * releaseStream run at most once, from close or the destructor, and sawEOF_ keeps reporting the
 * end once it was seen.
 */
#include "proxy/quic/quic_stream.h"

#include "utils/use_tuple.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zantaro::core::proxy {

wrapQuicStreamCloser::wrapQuicStreamCloser(std::shared_ptr<QuicConnection> connection, int64_t stream)
    : c_(std::move(connection)), stream_(stream) {}

wrapQuicStreamCloser::~wrapQuicStreamCloser() {
    // A stream nobody closed still lets its connection forget it.
    if (!closed_.exchange(1)) c_->releaseStream(stream_, 0);
}

asio::awaitable<IoResult> wrapQuicStreamCloser::readSome(asio::mutable_buffer buffer) {
    // Once the end was read, later reads answer eof without asking the connection.
    if (sawEOF_) co_return IoResult{asio::error::eof, 0};
    if (closed_.load()) co_return IoResult{ProxyErrc::closed_by_handler, 0};
    // readNow touches connection state, so it is tried only on the strand; it gives nothing when a
    // reader already waits or no bytes, error or end are there yet.
    if (c_->onStrand()) {
        if (auto ready = c_->readNow(stream_, buffer)) {
            if (ready->first == asio::error::eof) sawEOF_ = true;
            co_return IoResult{ready->first, ready->second};
        }
    }
    auto [error, count] = co_await c_->asyncRead(stream_, buffer, useTuple);
    if (error == asio::error::eof) sawEOF_ = true;
    co_return IoResult{error, count};
}

asio::awaitable<boost::system::error_code> wrapQuicStreamCloser::waitReadable() {
    if (sawEOF_) co_return boost::system::error_code{};
    if (closed_.load()) co_return ProxyErrc::closed_by_handler;
    // A read of nothing completes once bytes or the end are there.
    if (c_->onStrand()) {
        if (auto ready = c_->readNow(stream_, asio::mutable_buffer())) {
            // The end counts as readable, so the next readSome reports eof itself.
            co_return ready->first == asio::error::eof ? boost::system::error_code{} : ready->first;
        }
    }
    auto [error, count] = co_await c_->asyncRead(stream_, asio::mutable_buffer(), useTuple);
    if (error == asio::error::eof) co_return boost::system::error_code{};
    co_return error;
}

asio::awaitable<IoResult> wrapQuicStreamCloser::write(asio::const_buffer buffer) {
    if (closed_.load()) co_return IoResult{ProxyErrc::closed_by_handler, 0};
    if (c_->onStrand()) {
        // writeNow gives nothing when the buffer does not fit whole or writers already wait;
        // asyncWrite then takes it as room frees up.
        if (auto taken = c_->writeNow(stream_, buffer)) co_return IoResult{taken->first, taken->second};
    }
    auto [error, count] = co_await c_->asyncWrite(stream_, buffer, useTuple);
    co_return IoResult{error, count};
}

std::size_t wrapQuicStreamCloser::reserveWrite(std::size_t wanted) {
    // A write after close fails at once; it needs no room.
    if (closed_.load()) return wanted;
    // Off the strand no room is kept, and 0 sends the caller to waitWritable.
    if (!c_->onStrand()) return 0;
    return c_->reserveNow(stream_, wanted);
}

asio::awaitable<IoResult> wrapQuicStreamCloser::waitWritable(std::size_t wanted) {
    if (closed_.load()) co_return IoResult{ProxyErrc::closed_by_handler, 0};
    auto [error, granted] = co_await c_->asyncReserve(stream_, wanted, useTuple);
    co_return IoResult{error, granted};
}

void wrapQuicStreamCloser::closeWrite() {
    // Only the sending side ends, and reads go on.
    if (!closed_.load()) c_->shutdownWrite(stream_);
}

void wrapQuicStreamCloser::close() {
    // The exchange lets exactly one of close and the destructor release the stream.
    if (closed_.exchange(1)) return;
    c_->releaseStream(stream_, 0);
}

std::string wrapQuicStreamCloser::localAddress() const {
    return c_->localAddress();
}

std::string wrapQuicStreamCloser::remoteAddress() const {
    return c_->remoteAddress();
}

}  // namespace zantaro::core::proxy
