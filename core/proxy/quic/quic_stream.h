// One QUIC stream presented as a byte stream, so engines and the relay treat
// it like a TCP connection.
#pragma once

#include "proxy/byte_stream.h"
#include "proxy/quic/quic_connection.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace zantaro::core::proxy {

class wrapQuicStreamCloser final : public ByteStream {
public:
    wrapQuicStreamCloser(std::shared_ptr<QuicConnection> connection, int64_t stream);
    ~wrapQuicStreamCloser() override;

    // At end of stream, again end of stream without touching the stream;
    // after close, "closed by handler".
    asio::awaitable<IoResult> readSome(asio::mutable_buffer buffer) override;
    asio::awaitable<boost::system::error_code> waitReadable() override;
    asio::awaitable<IoResult> write(asio::const_buffer buffer) override;
    // Room within the connection's send budget, kept for this stream's next
    // write; none off the connection's strand (then wait for it).
    std::size_t reserveWrite(std::size_t wanted) override;
    asio::awaitable<IoResult> waitWritable(std::size_t wanted) override;
    void closeWrite() override;
    // Resets what has not ended cleanly with code 0; the second close does nothing.
    void close() override;

    // The connection's strand: reads and writes issued there complete without
    // crossing threads, so relays over the stream run there.
    asio::any_io_executor executor() const override { return c_->executor(); }
    std::string localAddress() const override;
    std::string remoteAddress() const override;

    int64_t streamId() const { return stream_; }
    const std::shared_ptr<QuicConnection>& connection() const { return c_; }

private:
    std::shared_ptr<QuicConnection> c_;
    int64_t stream_;
    bool sawEOF_ = false;
    std::atomic<uint32_t> closed_{0};
};

}  // namespace zantaro::core::proxy
