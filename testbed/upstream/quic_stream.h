// One client stream of a QUIC connection, presented to the SOCKS5 session as
// a byte stream. Its connection feeds it from ngtcp2's callbacks; the session
// reads and writes it through TunnelIo. Credit goes back to the client as the
// session consumes, so a slow destination slows its own stream only.
#pragma once

#include "testbed/upstream/async_event.h"
#include "testbed/upstream/tunnel_io.h"

#include <ngtcp2/ngtcp2.h>

#include <deque>
#include <memory>
#include <vector>

namespace zantaro::testbed {

class QuicConnection;

// Stream data given to ngtcp2 must stay in place until the peer acknowledges
// it, so it lives in fixed chunks that are freed only once acknowledged.
class StreamSendBuffer {
public:
    void append(std::span<const uint8_t> bytes);
    // Vectors over the bytes not yet given to ngtcp2; their total is at most unsentBytes().
    size_t unsentVectors(ngtcp2_vec* out, size_t max) const;
    uint64_t unsentBytes() const { return end_ - sent_; }
    uint64_t unacknowledged() const { return end_ - acked_; }
    void markSent(uint64_t length) { sent_ += length; }
    void acknowledge(uint64_t offset, uint64_t length);

private:
    static constexpr size_t ChunkSize = 64 * 1024;
    // Acknowledged chunks kept for the next appends: a bulk stream would
    // otherwise allocate, zero and fault in a fresh chunk for every 64 KiB.
    static constexpr size_t SpareChunks = 16;
    std::deque<std::unique_ptr<uint8_t[]>> chunks_;
    std::vector<std::unique_ptr<uint8_t[]>> spare_;
    uint64_t base_ = 0;  // stream offset of the first chunk's first byte
    uint64_t end_ = 0;
    uint64_t sent_ = 0;
    uint64_t acked_ = 0;
};

class QuicStreamIo final : public TunnelIo {
public:
    QuicStreamIo(std::weak_ptr<QuicConnection> connection, int64_t id, const boost::asio::any_io_executor& executor);

    int64_t id() const { return id_; }

    // TunnelIo
    boost::asio::awaitable<std::pair<boost::system::error_code, size_t>> readSome(std::span<uint8_t> buffer) override;
    boost::asio::awaitable<boost::system::error_code> writeAll(std::span<const uint8_t> bytes) override;
    void shutdownWrite() override;
    void reset(uint64_t code) override;
    void closeConnection(uint64_t code, const std::string& reason) override;
    void close() override;
    Transport transport() const override { return Transport::Quic; }

    // From the connection's ngtcp2 callbacks: they record and wake, nothing more.
    void onData(std::span<const uint8_t> data, bool fin);
    void onPeerReset();
    void onWriteShut();
    void onAcked(uint64_t offset, uint64_t length);
    void onClosed();

    // For the connection's packet writer.
    bool wantsToSend() const;
    // Fills `vectors` with what is to be sent; `fin` tells whether the FIN goes with it.
    size_t collect(ngtcp2_vec* vectors, size_t max, bool& fin) const;
    void sent(int64_t length, bool finOffered);

private:
    static constexpr uint64_t UnacknowledgedLimit = 4 * 1024 * 1024;

    std::weak_ptr<QuicConnection> connection_;
    int64_t id_;
    AsyncEvent readable_;
    AsyncEvent writable_;

    std::vector<uint8_t> inbound_;
    size_t inboundStart_ = 0;
    bool finReceived_ = false;
    boost::system::error_code readError_;

    StreamSendBuffer outbound_;
    bool finQueued_ = false;
    bool finSent_ = false;
    boost::system::error_code writeError_;
    bool closed_ = false;
};

}  // namespace zantaro::testbed
