// The connection's sending: packets from the streams' bytes and the one
// credential datagram, out through the UDP socket.
#include "proxy/quic/quic_connection.h"

#include "proxy/quic/pacing.h"
#include "proxy/quic/quic_connection_p.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>

namespace zantaro::core::proxy {
namespace {

using namespace std::chrono;
using quic_detail::timestamp;
using quic_detail::useTuple;

// Ceiling on packets per flush turn. writePackets clamps quantum divided by payload limit into
// 1..64; for example, a quantum of 30000 and a limit of 1200 give 25, and a turn that reaches its
// limit posts another turn instead of holding the strand.
constexpr int kMaxPacketsPerFlush = 64;

}  // namespace

void QuicConnection::scheduleFlush() {
    // Many requests within one strand turn post a single flush, and a dead connection posts none.
    if (flushScheduled_ || dead_) return;
    flushScheduled_ = true;
    asio::post(strand_, [self = shared_from_this()] {
        // The flag is cleared before flushing so that flush, on reaching its packet limit, can
        // post the next turn.
        self->flushScheduled_ = false;
        self->flush();
    });
}

void QuicConnection::flush() {
    // While sendBlocked_ is set, the writable-wait callback owns the next flush.
    if (dead_ || sendBlocked_ || !conn_) return;
    const ngtcp2_tstamp now = timestamp();
    // Due timers run first: expiry can kill the connection or queue retransmissions that this
    // write should carry.
    expireIfDue(now);
    if (dead_) return;
    const ngtcp2_tstamp wakeAt = writePackets(now);
    // The timer follows the deadline writePackets reports; after a failure nothing is rearmed.
    if (!dead_) armTimer(wakeAt);
}

// Writes what fits in this turn; returns when the connection next needs one.
ngtcp2_tstamp QuicConnection::writePackets(ngtcp2_tstamp now) {
    ngtcp2_path_storage storage;
    ngtcp2_path_storage_zero(&storage);
    ngtcp2_pkt_info info{};
    const std::size_t payloadLimit = ngtcp2_conn_get_max_tx_udp_payload_size(conn_);
    const std::size_t quantum = ngtcp2_conn_get_send_quantum(conn_);
    // The max with 1 guards the division when the payload limit reads zero.
    const int packetLimit =
        std::clamp(static_cast<int>(quantum / std::max<std::size_t>(payloadLimit, 1)), 1, kMaxPacketsPerFlush);
    int packets = 0;
    std::size_t bytes = 0;
    bool held = false;
    while (packets < packetLimit && !dead_ && !held) {
        uint8_t* at = runs_.next();
        // The slot is bounded by both the batch's remaining room and the path's payload limit.
        const std::size_t room = std::min(payloadLimit, runs_.room());
        // A pending datagram is tried before stream data on each pass until it is accepted or
        // fails.
        if (datagramPending_) {
            ngtcp2_vec vector{reinterpret_cast<uint8_t*>(datagram_.data()), datagram_.size()};
            int accepted = 0;
            const auto written = ngtcp2_conn_writev_datagram(conn_, &storage.path, &info, at, room, &accepted,
                                                             NGTCP2_WRITE_DATAGRAM_FLAG_NONE, 0, &vector, 1, now);
            if (written < 0) {
                // These two results end only the datagram, with quic_failure, and writing goes on;
                // any other negative result fails the whole connection.
                if (written == NGTCP2_ERR_INVALID_STATE || written == NGTCP2_ERR_INVALID_ARGUMENT) {
                    finishDatagram(make_error_code(ProxyErrc::quic_failure));
                    continue;
                }
                runs_.finish();
                onWriteError(static_cast<int>(written));
                return UINT64_MAX;
            }
            // A packet can be written without the datagram, for example one holding
            // acknowledgements; the datagram then stays pending for the next pass.
            if (accepted) finishDatagram({});
            if (written == 0) break;
            // held becomes true when the batch could not be handed over in full, which ends the
            // loop and leads to waitUntilWritable.
            held = !runs_.add(static_cast<std::size_t>(written), payloadLimit);
            ++packets;
            bytes += static_cast<std::size_t>(written);
            continue;
        }

        // With no queued stream, id -1 asks ngtcp2 for a packet without stream data.
        Stream* stream = sendQueue_.empty() ? nullptr : sendQueue_.front();
        ngtcp2_vec vectors[16];
        std::size_t vectorCount = 0;
        int64_t streamId = -1;
        uint32_t flags = NGTCP2_WRITE_STREAM_FLAG_MORE;
        if (stream) {
            streamId = stream->id;
            // Bytes before handedToQuic are already inside QUIC and are kept only until
            // acknowledged; at most 16 slices are gathered.
            vectorCount = stream->sending.gather(stream->handedToQuic, vectors, 16);
            std::size_t gathered = 0;
            for (std::size_t i = 0; i < vectorCount; ++i) gathered += vectors[i].len;
            // The FIN goes only with the final bytes. With size 5000 and 3000 handed, 2000
            // gathered sets it; if the 16 slices covered only 1500, the FIN waits for a later
            // packet.
            if (stream->finWanted && !stream->finHanded && stream->handedToQuic + gathered == stream->sending.size()) {
                flags |= NGTCP2_WRITE_STREAM_FLAG_FIN;
            }
        }
        ngtcp2_ssize packed = -1;
        const auto written = ngtcp2_conn_writev_stream(conn_, &storage.path, &info, at, room, &packed, flags, streamId,
                                                       vectors, vectorCount, now);
        if (written < 0) {
            // The packet still has room: the bytes are recorded and the next pass fills the same
            // packet, with the next stream in turn.
            if (stream && written == NGTCP2_ERR_WRITE_MORE) {
                onPacked(*stream, packed, flags);
                continue;
            }
            // The stream is out of flow-control credit, so it leaves the queue and is counted as
            // blocked, letting other streams use the packet.
            if (stream && written == NGTCP2_ERR_STREAM_DATA_BLOCKED) {
                stream->blocked = true;
                ++blockedCount_;
                dequeue(*stream);
                continue;
            }
            // The stream can send no more: its data is dropped, its waiters fail, and the loop
            // goes on.
            if (stream && (written == NGTCP2_ERR_STREAM_SHUT_WR || written == NGTCP2_ERR_STREAM_NOT_FOUND)) {
                failWrites(*stream);
                continue;
            }
            runs_.finish();
            onWriteError(static_cast<int>(written));
            return UINT64_MAX;
        }
        // packed is negative when no stream bytes or FIN went into the packet.
        if (stream && packed >= 0) onPacked(*stream, packed, flags);
        if (written == 0) break;
        held = !runs_.add(static_cast<std::size_t>(written), payloadLimit);
        ++packets;
        bytes += static_cast<std::size_t>(written);
        // Without streams, what QUIC sends (a keep-alive, an acknowledgement)
        // fits in one packet: asking it once more would only find nothing.
        if (handshakeDone_ && !stream && streams_.empty() && !datagramPending_) break;
    }
    // The last run goes out now: packets wait for no later ones.
    if (!runs_.finish()) held = true;
    // The expiry is read before pacing updates it, so that the two deadlines can be compared
    // below.
    const ngtcp2_tstamp unpaced = ngtcp2_conn_get_expiry(conn_);
    ngtcp2_conn_stat stat;
    ngtcp2_conn_get_conn_stat(conn_, &stat);
    ngtcp2_conn_update_pkt_tx_time(conn_, pacingClock(stat, now, bytes));
    const ngtcp2_tstamp paced = ngtcp2_conn_get_expiry(conn_);
    // A full kernel queue takes precedence; reaching the packet limit means more may be waiting,
    // so another turn is posted at once.
    if (held) {
        waitUntilWritable();
    } else if (packets == packetLimit && !dead_) {
        scheduleFlush();
    }
    // Pacing only spaces packets out: with nothing left to send, its deadline
    // is no reason to wake up (it would fire at once, a timer per flush).
    return paced < unpaced && nothingToSend() ? unpaced : paced;
}

void QuicConnection::onPacked(Stream& stream, ngtcp2_ssize packed, uint32_t flags) {
    // packed counts only stream bytes that went into packets.
    stream.handedToQuic += static_cast<std::size_t>(packed);
    // If packed fell short of the end, the FIN stays unhanded and is sent again with the remaining
    // bytes.
    if ((flags & NGTCP2_WRITE_STREAM_FLAG_FIN) && stream.handedToQuic == stream.sending.size()) {
        stream.finHanded = true;
    }
    dequeue(stream);
    // Round robin: a stream with more to send goes behind the others.
    enqueue(stream);
}

void QuicConnection::failWrites(Stream& stream) {
    dequeue(stream);
    stopWaitingForRoom(stream);
    dropSendData(stream);
    // The first error is kept; a read error is reused so that both directions report the same
    // cause.
    if (!stream.writeError) {
        stream.writeError = stream.readError ? stream.readError : make_error_code(ProxyErrc::closed_by_handler);
    }
    stream.writer.complete(stream.writeError, 0);
    stream.roomWaiter.complete(stream.writeError, 0);
}

void QuicConnection::onWriteError(int rv) {
    ngtcp2_connection_close_error closeError;
    ngtcp2_connection_close_error_default(&closeError);
    // The library error becomes a transport error in the CONNECTION_CLOSE sent to the peer, before
    // the local failure is recorded.
    ngtcp2_connection_close_error_set_transport_error_liberr(&closeError, rv, nullptr, 0);
    sendConnectionClose(closeError);
    fail(make_error_code(ProxyErrc::quic_failure), ngtcp2_strerror(rv));
}

// The kernel's queue is full: the held packets go, and writing goes on, once it drains.
void QuicConnection::waitUntilWritable() {
    // Only one writable wait is outstanding at a time.
    if (sendBlocked_ || dead_) return;
    sendBlocked_ = true;
    socket_.async_wait(asio::ip::udp::socket::wait_write, [self = shared_from_this()](boost::system::error_code) {
        self->sendBlocked_ = false;
        if (self->dead_) return;
        // A false result from resume means the queue is still full, so the connection waits again.
        if (!self->runs_.resume()) {
            self->waitUntilWritable();
            return;
        }
        self->flush();
    });
}

// --- Datagrams -----------------------------------------------------------------

asio::awaitable<boost::system::error_code> QuicConnection::sendDatagram(std::string payload) {
    auto self = shared_from_this();
    // All datagram state is touched only on the strand; the caller awaits the result from its own
    // executor.
    auto queued = asio::co_spawn(strand_, self->queueDatagram(std::move(payload)), asio::use_awaitable);
    co_return co_await std::move(queued);
}

asio::awaitable<boost::system::error_code> QuicConnection::queueDatagram(std::string payload) {
    auto self = shared_from_this();
    if (dead_) co_return terminalError();
    // Only one datagram can be in flight, and none before the handshake.
    if (!handshakeDone_ || datagramPending_) co_return make_error_code(ProxyErrc::quic_failure);
    datagram_ = std::move(payload);
    datagramPending_ = true;
    datagramResult_ = {};
    flush();
    // flush may have settled the datagram already. Otherwise the wait uses a timer that never
    // expires, which finishDatagram cancels.
    if (datagramPending_) {
        datagramSignal_.expires_at(steady_clock::time_point::max());
        co_await datagramSignal_.async_wait(useTuple);
    }
    co_return datagramResult_;
}

void QuicConnection::finishDatagram(boost::system::error_code result) {
    datagramPending_ = false;
    datagramResult_ = result;
    // The cancel wakes the waiting coroutine, which returns datagramResult_ rather than the wait's
    // own error.
    datagramSignal_.cancel();
}
}  // namespace zantaro::core::proxy
