// What the QUIC connection's source files share: a stream's state as the
// connection keeps it, and small helpers. Private to those files.
#pragma once

#include "proxy/quic/quic_connection.h"
#include "utils/use_tuple.h"

#include <chrono>

namespace zantaro::core::proxy {

namespace quic_detail {

using core::useTuple;

inline ngtcp2_tstamp timestamp() {
    using namespace std::chrono;
    return static_cast<ngtcp2_tstamp>(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
}

inline uint64_t nanos(std::chrono::milliseconds value) {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(value).count());
}

}  // namespace quic_detail

struct QuicConnection::Stream {
    explicit Stream(BlockPool* pool) : received(pool), sending(pool) {}

    int64_t id = -1;
    // Receiving: bytes that arrived while no read was waiting.
    ByteQueue received;
    bool finReceived = false;
    boost::system::error_code readError;
    PendingCompletion reader;
    asio::mutable_buffer readBuffer;
    std::size_t readFilled = 0;  // bytes already copied into readBuffer
    bool deliveryScheduled = false;
    // Sending: from the oldest unacknowledged byte to the newest.
    ByteQueue sending;
    std::size_t handedToQuic = 0;
    bool finWanted = false;
    bool finHanded = false;
    boost::system::error_code writeError;
    PendingCompletion writer;
    asio::const_buffer writeRemaining;
    std::size_t writeDone = 0;
    // Send room kept for the next write (counted in the connection's total),
    // or the wait for it.
    std::size_t reserved = 0;
    PendingCompletion roomWaiter;
    std::size_t roomWanted = 0;
    RingLink<Stream> sendTurn;  // has bytes or a FIN to hand to QUIC
    RingLink<Stream> roomTurn;  // its writer waits for send room, or room to be kept for it
    bool blocked = false;
    bool transportClosed = false;
    bool released = false;

    bool hasSomethingToSend() const {
        return handedToQuic < sending.size() || (finWanted && !finHanded && !writeError);
    }
};

inline RingLink<QuicConnection::Stream>& QuicConnection::SendTurn::of(Stream& stream) {
    return stream.sendTurn;
}
inline RingLink<QuicConnection::Stream>& QuicConnection::RoomTurn::of(Stream& stream) {
    return stream.roomTurn;
}

struct QuicConnection::OpenWaiter {
    explicit OpenWaiter(const Strand& strand) : timer(strand) {}
    asio::steady_timer timer;
};

}  // namespace zantaro::core::proxy
