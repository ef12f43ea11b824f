// The tunnel abstraction: an asynchronous byte stream that the engines and the
// relay use without knowing whether a TCP socket or a QUIC stream is behind it.
#pragma once

#include "utils/connection_id.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/system/error_code.hpp>

#include <cstddef>
#include <memory>
#include <string>

namespace zantaro::core::proxy {

namespace asio = boost::asio;

struct IoResult {
    boost::system::error_code error;
    std::size_t bytes = 0;
};

class ByteStream : public std::enable_shared_from_this<ByteStream> {
public:
    virtual ~ByteStream() = default;

    // Up to buffer.size() bytes; a clean end of the stream is asio::error::eof.
    // One read and one write may be pending at once, from the stream's executor.
    virtual asio::awaitable<IoResult> readSome(asio::mutable_buffer buffer) = 0;
    // Returns once a read would not wait (bytes, the end of the stream or an
    // error are there), without taking any bytes.
    virtual asio::awaitable<boost::system::error_code> waitReadable() = 0;
    // The whole buffer, or an error.
    virtual asio::awaitable<IoResult> write(asio::const_buffer buffer) = 0;
    // Room for the next write, so that a relay takes from its source only
    // what its destination can take now: bytes the destination could only
    // queue stay in the source (a socket's kernel buffer) instead of our
    // memory. The room granted (up to `wanted`) is kept for this stream's
    // next write alone; zero means wait with waitWritable. A stream whose
    // writes never queue in memory grants all of it.
    virtual std::size_t reserveWrite(std::size_t wanted) { return wanted; }
    // Returns with the room granted once some is kept for this stream, or the
    // error a write would meet.
    virtual asio::awaitable<IoResult> waitWritable(std::size_t wanted) { co_return IoResult{{}, wanted}; }
    // Ends the sending direction (FIN); the other direction goes on.
    virtual void closeWrite() = 0;
    // Ends both directions at once; pending reads and writes return with an
    // error. A QUIC stream is reset both ways with code 0. Idempotent, callable
    // from any thread.
    virtual void close() = 0;

    // Where the stream's own work runs; relays over it run there too.
    virtual asio::any_io_executor executor() const = 0;
    // Later operations and closes of this stream happen on `executor` (the
    // relay's); a stream whose executor is fixed ignores it. Call it only
    // while no operation is pending.
    virtual void moveTo(const asio::any_io_executor& /*executor*/) {}
    // A relay found that this side will send nothing more: its end came, or
    // a read failed.
    virtual void sendingEnded() {}
    virtual std::string localAddress() const = 0;
    virtual std::string remoteAddress() const = 0;

    // The client connection the stream is, or serves: the id its log lines
    // carry. None until it is given one.
    ConnectionId connection() const { return connection_; }
    void setConnection(ConnectionId connection) { connection_ = connection; }

private:
    ConnectionId connection_;
};

using StreamPtr = std::shared_ptr<ByteStream>;

// Exactly buffer.size() bytes, or the error that came first.
asio::awaitable<IoResult> readExactly(ByteStream* stream, asio::mutable_buffer buffer);

// Closes a stream so that its blocked reads and writes return at once; does
// nothing for no stream.
void CloseConn(const StreamPtr& stream);

}  // namespace zantaro::core::proxy
