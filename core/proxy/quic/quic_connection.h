// One QUIC client connection on ngtcp2 and GnuTLS. The object owns the
// ngtcp2_conn, its UDP socket, its expiry timer and its strand; nothing else
// touches ngtcp2 state. Streams are driven through the async operations below,
// each of which hops onto the strand and completes on the caller's executor.
#pragma once

#include "proxy/errors.h"
#include "proxy/pending_completion.h"
#include "proxy/quic/quic_buffers.h"
#include "proxy/quic/quiet_clock.h"
#include "proxy/quic/round_robin.h"
#include "proxy/udp_batch.h"
#include "zantaro/expected.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zantaro::core::proxy {

namespace asio = boost::asio;

struct QuicDialOptions {
    std::string alpn = "prx";
    std::chrono::milliseconds handshakeTimeout{30'000};
    std::chrono::milliseconds idleTimeout{5'000};
    std::chrono::milliseconds keepAlive{5'000};
    uint64_t peerBidiStreams = 1000;
};

class QuicConnection : public std::enable_shared_from_this<QuicConnection>, public QuietSleeper {
public:
    using Strand = asio::strand<asio::any_io_executor>;

    // Dials `remote` from a fresh UDP socket and completes the handshake. The
    // connection lives on `strand`: the strand of the instance it serves, so
    // that the instance's relays over its streams never cross threads.
    static asio::awaitable<Expected<std::shared_ptr<QuicConnection>, Failure>> dial(asio::ip::udp::endpoint remote,
                                                                                    QuicDialOptions options,
                                                                                    Strand strand);

    QuicConnection(Strand strand, asio::ip::udp::endpoint remote, QuicDialOptions options);
    ~QuicConnection();
    QuicConnection(const QuicConnection&) = delete;
    QuicConnection& operator=(const QuicConnection&) = delete;

    // One unreliable datagram; no error once QUIC took it into a packet.
    asio::awaitable<boost::system::error_code> sendDatagram(std::string payload);

    // A new bidirectional stream, waiting up to `timeout` for the peer to
    // allow one more. The stream id, or the error.
    asio::awaitable<std::pair<int64_t, boost::system::error_code>> openStream(std::chrono::milliseconds timeout);

    // Closes with an application error code; every stream fails. Any thread.
    void close(uint64_t applicationCode, std::string reason);
    // Closes once no stream is in use any more (at once when none is).
    void closeWhenIdle();

    // The error that ended the connection; empty while it lives. Any thread.
    boost::system::error_code terminalError() const;
    // What an idle connection still holds; for tests.
    struct Held {
        std::size_t streams = 0;
        std::size_t freeBlocks = 0;
        bool onQuietClock = false;  // its next wake-up is the loop's quiet clock's
    };
    Held heldForTesting();

    asio::any_io_executor executor() const { return strand_; }
    std::string localAddress() const { return localAddress_; }
    std::string remoteAddress() const { return remoteAddress_; }

    // --- Stream operations (any thread; one read and one write at a time) ---
    template <typename Token>
    auto asyncRead(int64_t stream, asio::mutable_buffer buffer, Token&& token) {
        return onStrand(&QuicConnection::startRead, stream, buffer, std::forward<Token>(token));
    }
    template <typename Token>
    auto asyncWrite(int64_t stream, asio::const_buffer buffer, Token&& token) {
        return onStrand(&QuicConnection::startWrite, stream, buffer, std::forward<Token>(token));
    }
    // Send room kept for the stream's next write: completes with the bytes
    // granted (up to `wanted`) once the connection's send budget has them for
    // it, in turn with the other writers, or with the error a write would meet.
    template <typename Token>
    auto asyncReserve(int64_t stream, std::size_t wanted, Token&& token) {
        return onStrand(&QuicConnection::startReserve, stream, wanted, std::forward<Token>(token));
    }
    // On the connection's strand only: a read or a write that can finish at
    // once, finished without a round through the executor; nothing when it
    // would have to wait (then use the async operation).
    bool onStrand() const { return strand_.running_in_this_thread(); }
    std::optional<std::pair<boost::system::error_code, std::size_t>> readNow(int64_t stream,
                                                                             asio::mutable_buffer buffer);
    std::optional<std::pair<boost::system::error_code, std::size_t>> writeNow(int64_t stream,
                                                                              asio::const_buffer buffer);
    // The room asyncReserve would grant, when it can be granted at once; zero
    // when the stream must wait for it.
    std::size_t reserveNow(int64_t stream, std::size_t wanted);

    // FIN after the data already written.
    void shutdownWrite(int64_t stream);
    // Aborts the directions that have not finished cleanly (reset with `code`),
    // fails pending operations with "closed by handler", and lets the stream go.
    void releaseStream(int64_t stream, uint64_t code);

private:
    struct Stream;
    struct SendTurn {
        static RingLink<Stream>& of(Stream& stream);
    };
    struct RoomTurn {
        static RingLink<Stream>& of(Stream& stream);
    };

    // Starts a stream operation on the strand; it completes on the caller's executor.
    template <typename Buffer, typename Token>
    auto onStrand(void (QuicConnection::*start)(int64_t, Buffer, PendingCompletion), int64_t stream, Buffer buffer,
                  Token&& token) {
        return asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
            [self = shared_from_this(), start, stream, buffer](auto handler) {
                asio::dispatch(self->strand_, [self, start, stream, buffer, handler = std::move(handler)]() mutable {
                    ((*self).*start)(stream, buffer, PendingCompletion(std::move(handler)));
                });
            },
            token);
    }
    struct OpenWaiter;

    asio::awaitable<Failure> handshake();
    // Waits for the socket to be readable, then reads and waits again.
    void awaitPackets();
    void onReadable(boost::system::error_code error);
    // Reads what the socket holds, up to a wake-up's share, into ngtcp2.
    void readPackets();
    asio::awaitable<boost::system::error_code> queueDatagram(std::string payload);
    asio::awaitable<std::pair<int64_t, boost::system::error_code>> openOnStrand(std::chrono::milliseconds timeout);

    Failure setUp();
    Failure terminalFailure() const;
    void startRead(int64_t id, asio::mutable_buffer buffer, PendingCompletion completion);
    void startWrite(int64_t id, asio::const_buffer buffer, PendingCompletion completion);
    void startReserve(int64_t id, std::size_t wanted, PendingCompletion completion);
    void acceptWriteData(Stream& stream);
    std::size_t sendRoom(const Stream& stream) const;
    std::size_t reserve(Stream& stream, std::size_t wanted, bool floorOnly);
    void releaseReservation(Stream& stream);
    void takeForSending(Stream& stream, asio::const_buffer bytes);
    void stopWaitingForRoom(Stream& stream);
    void resumeWriters();
    void dropSendData(Stream& stream);
    std::optional<std::pair<boost::system::error_code, std::size_t>> readReady(Stream& stream,
                                                                               asio::mutable_buffer buffer);
    // True when some reader was handed bytes, an end or an error.
    bool deliverReceived();
    void deliver(int64_t id);
    void enqueue(Stream& stream);
    void dequeue(Stream& stream);
    void unblockStreams();
    void failWrites(Stream& stream);
    void scheduleFlush();
    void flush();
    ngtcp2_tstamp writePackets(ngtcp2_tstamp now);
    void onPacked(Stream& stream, ngtcp2_ssize packed, uint32_t flags);
    void waitUntilWritable();
    void finishDatagram(boost::system::error_code result);
    void armTimer(ngtcp2_tstamp expiry);
    // Whether the connection's next deadline may wait for a tick shared with
    // other quiet connections.
    bool quiet(ngtcp2_tstamp expiry) const;
    void quietTick(uint64_t tick) override;
    void onTimer();
    void expireIfDue(ngtcp2_tstamp now);
    bool expire(ngtcp2_tstamp now);
    bool nothingToSend() const;
    void onReadError(int rv);
    void onWriteError(int rv);
    void sendConnectionClose(const ngtcp2_connection_close_error& closeError);
    void fail(boost::system::error_code error, std::string text);
    void closeOnStrand(uint64_t applicationCode, const std::string& reason);
    void forgetStreamIfDone(Stream& stream);
    void maybeCloseIdle();
    Stream* find(int64_t id);
    Stream* findInUse(int64_t id);
    static boost::system::error_code writeRefusal(const Stream* stream);

    // ngtcp2 callbacks
    static ngtcp2_conn* getConn(ngtcp2_crypto_conn_ref* ref);
    static int onHandshakeCompleted(ngtcp2_conn*, void* user);
    static int onRecvStreamData(ngtcp2_conn*, uint32_t flags, int64_t id, uint64_t offset, const uint8_t* data,
                                std::size_t size, void* user, void* streamUser);
    static int onAckedStreamData(ngtcp2_conn*, int64_t id, uint64_t offset, uint64_t size, void* user,
                                 void* streamUser);
    static int onStreamClose(ngtcp2_conn*, uint32_t flags, int64_t id, uint64_t code, void* user, void* streamUser);
    static int onStreamReset(ngtcp2_conn*, int64_t id, uint64_t finalSize, uint64_t code, void* user, void* streamUser);
    static int onExtendMaxStreams(ngtcp2_conn*, uint64_t maxStreams, void* user);
    static int onExtendMaxStreamData(ngtcp2_conn*, int64_t id, uint64_t maxData, void* user, void* streamUser);
    static int onNewConnectionId(ngtcp2_conn*, ngtcp2_cid* cid, uint8_t* token, std::size_t length, void* user);
    static void onRand(uint8_t* dest, std::size_t length, const ngtcp2_rand_ctx*);

    Strand strand_;
    asio::ip::udp::socket socket_;
    asio::steady_timer timer_;
    asio::steady_timer handshakeSignal_;
    asio::ip::udp::endpoint remote_;
    asio::ip::udp::endpoint local_;
    QuicDialOptions options_;
    std::string localAddress_;
    std::string remoteAddress_;

    ngtcp2_conn* conn_ = nullptr;
    gnutls_session_t session_ = nullptr;
    ngtcp2_crypto_conn_ref connRef_{};

    BlockPool blocks_;
    std::unordered_map<int64_t, std::unique_ptr<Stream>> streams_;
    RoundRobin<Stream, SendTurn> sendQueue_;       // streams with bytes or a FIN to hand to QUIC
    RoundRobin<Stream, RoomTurn> waitingForRoom_;  // writers waiting for acknowledged bytes to make room
    std::size_t totalSending_ = 0;                 // bytes held for sending by every stream, room kept included
    std::list<OpenWaiter*> openWaiters_;
    std::vector<int64_t> deliveries_;  // streams whose waiting read got bytes in this batch
    std::size_t streamsInUse_ = 0;
    std::size_t blockedCount_ = 0;
    bool closeWhenIdle_ = false;
    asio::steady_timer lingerTimer_;

    std::string datagram_;
    bool datagramPending_ = false;
    boost::system::error_code datagramResult_;
    asio::steady_timer datagramSignal_;

    bool handshakeDone_ = false;
    bool flushScheduled_ = false;
    bool sendBlocked_ = false;
    bool dead_ = false;
    UdpBatch udp_;
    PacketRuns runs_{udp_};
    ngtcp2_tstamp armedExpiry_ = UINT64_MAX;
    // The tick asked of the loop's quiet clock; written on the strand, read
    // also by the clock before it hops there.
    std::atomic<ngtcp2_tstamp> quietWake_{UINT64_MAX};
    QuietClock* quietClock_ = nullptr;      // the loop's, found on first use
    uint64_t keepAlive_ = 0;  // nanoseconds between keep-alives of a quiet connection

    mutable std::mutex errorMutex_;
    boost::system::error_code terminalError_;
    std::string terminalText_;
};

}  // namespace zantaro::core::proxy
