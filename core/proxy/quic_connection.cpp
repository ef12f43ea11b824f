/*
 * Runs one QUIC client connection over a connected UDP socket, all on one strand. dial spawns the
 * handshake, which sets up ngtcp2 and GnuTLS, starts the receive loop and waits on a timer that
 * the handshake callback cancels. Each received packet goes through ngtcp2, whose callbacks fill
 * per-stream queues and complete waiting reads and writes; flush packs a pending datagram first,
 * then frames from a queue of streams taken in turn, and arms the one expiry timer. fail is the
 * single end: it records the error, completes every waiter and closes the socket, and all later
 * paths check dead_.
 */
#include "proxy/quic_connection.h"

#include "proxy/quic_tls.h"
#include "runtime.h"
#include "utils/logger.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include <gnutls/crypto.h>

#include <algorithm>
#include <chrono>

namespace zantaro::core::proxy {
namespace {

using namespace std::chrono;
// Completions come back as tuples instead of throwing, so timers used as signals simply return
// when cancelled.
constexpr auto useTuple = asio::as_tuple(asio::use_awaitable);

// Receive windows. A stream's window bounds what one slow reader can hold
// back; connection credit is returned on receipt so such a reader slows only
// its own stream.
constexpr uint64_t kStreamWindow = 256 * 1024;
constexpr uint64_t kMaxStreamWindow = 6 * 1024 * 1024;
constexpr uint64_t kConnectionWindow = 16 * 1024 * 1024;
constexpr uint64_t kMaxConnectionWindow = 64 * 1024 * 1024;
// Bytes a stream may hold for sending (unsent plus unacknowledged): twice the
// congestion window, so a single stream never leaves the window idle (an idle
// window would not grow), within bounds; and a budget for the whole connection.
constexpr std::size_t kMinStreamSendBuffer = 256 * 1024;
constexpr std::size_t kMaxStreamSendBuffer = 4 * 1024 * 1024;
constexpr std::size_t kConnectionSendBudget = 16 * 1024 * 1024;
constexpr uint64_t kMaxDatagramFrame = 65535;
constexpr std::size_t kPacketBuffer = 65536;
constexpr int kMaxPacketsPerFlush = 64;
constexpr int kMaxDatagramsPerRead = 128;
// An abandoned connection whose streams were all released gives the last
// resets this long to be acknowledged before it closes anyway.
constexpr auto kIdleCloseLinger = seconds(3);

// ngtcp2 timestamps: nanoseconds since the steady clock's epoch.
ngtcp2_tstamp timestamp() {
    return static_cast<ngtcp2_tstamp>(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
}

uint64_t nanos(milliseconds value) {
    return static_cast<uint64_t>(duration_cast<nanoseconds>(value).count());
}

std::string endpointText(const asio::ip::udp::endpoint& endpoint) {
    const auto host = endpoint.address().to_string();
    if (endpoint.address().is_v6()) return "[" + host + "]:" + std::to_string(endpoint.port());
    return host + ":" + std::to_string(endpoint.port());
}

}  // namespace

// The connection's record of one bidirectional stream, owned by streams_ and given to ngtcp2 as
// the stream's user data, so callbacks reach it directly.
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
    // A deliver call is already posted; keeps it to one post per batch of packets.
    bool deliveryScheduled = false;
    // Sending: from the oldest unacknowledged byte to the newest.
    ByteQueue sending;
    // Bytes at the front of sending that ngtcp2 has packed and not yet had acknowledged; bytes
    // from here to sending.size() are not packed yet.
    std::size_t handedToQuic = 0;
    bool finWanted = false;
    bool finHanded = false;
    boost::system::error_code writeError;
    PendingCompletion writer;
    asio::const_buffer writeRemaining;
    std::size_t writeDone = 0;
    // In sendQueue_; queuePosition allows removal without a search. blocked means flow control
    // stopped it, counted in blockedCount_.
    bool queued = false;
    bool blocked = false;
    std::list<Stream*>::iterator queuePosition;
    // In waitingForRoom_ because the writer's data did not all fit; waitPosition allows removal
    // without a search.
    bool waitingForRoom = false;
    std::list<Stream*>::iterator waitPosition;
    // transportClosed is set by onStreamClose, released by releaseStream; the record is erased
    // only once both hold, or the connection is dead.
    bool transportClosed = false;
    bool released = false;

    // True while unpacked bytes remain, or a FIN was asked for and not packed and writing has not
    // failed.
    bool hasSomethingToSend() const {
        return handedToQuic < sending.size() || (finWanted && !finHanded && !writeError);
    }
};

// A timer used as a signal: it expires at the open deadline, and is cancelled when the peer raises
// the stream limit or the connection fails.
struct QuicConnection::OpenWaiter {
    explicit OpenWaiter(const Strand& strand) : timer(strand) {}
    asio::steady_timer timer;
};

QuicConnection::QuicConnection(Strand strand, asio::ip::udp::endpoint remote, QuicDialOptions options)
    : strand_(strand),
      socket_(strand),
      timer_(strand),
      handshakeSignal_(strand),
      remote_(std::move(remote)),
      options_(std::move(options)),
      remoteAddress_(endpointText(remote_)),
      lingerTimer_(strand),
      datagramSignal_(strand),
      txBuffer_(kPacketBuffer),
      rxBuffer_(kPacketBuffer) {
    // The GnuTLS session holds connRef_; getConn turns it back into this connection's conn_.
    connRef_.get_conn = &QuicConnection::getConn;
    connRef_.user_data = this;
}

// Stream records go first; the ngtcp2 connection and the TLS session are freed only if setUp got
// that far.
QuicConnection::~QuicConnection() {
    streams_.clear();
    if (conn_) ngtcp2_conn_del(conn_);
    if (session_) gnutls_deinit(session_);
}

asio::awaitable<std::pair<std::shared_ptr<QuicConnection>, Failure>> QuicConnection::dial(
    asio::ip::udp::endpoint remote, QuicDialOptions options, Strand strand) {
    // Made shared because the handshake, the receive loop and every posted handler keep it alive
    // through shared_from_this.
    auto connection = std::make_shared<QuicConnection>(strand, std::move(remote), std::move(options));
    // The handshake runs on the connection's strand; the caller only awaits its result from
    // whatever executor it is on.
    auto handshake = asio::co_spawn(strand, connection->handshake(), asio::use_awaitable);
    Failure failure = co_await std::move(handshake);
    // A failed dial hands back no connection, only the failure.
    if (failure.code) co_return std::pair{std::shared_ptr<QuicConnection>(), failure};
    co_return std::pair{connection, Failure{}};
}

Failure QuicConnection::setUp() {
    boost::system::error_code error;
    // Connecting the UDP socket fixes the peer, so send and receive need no address and the kernel
    // passes up only that peer's datagrams.
    socket_.open(remote_.protocol(), error);
    // Non-blocking, since the receive loop and sendPacket call plain receive and send and treat
    // would_block as "later".
    if (!error) socket_.non_blocking(true, error);
    if (!error) socket_.connect(remote_, error);
    if (error) return Failure::of(error);
    local_ = socket_.local_endpoint(error);
    if (error) return Failure::of(error);
    localAddress_ = endpointText(local_);
    // Room for bursts at loopback speed; the kernel caps what it allows.
    socket_.set_option(asio::socket_base::receive_buffer_size(4 * 1024 * 1024), error);
    socket_.set_option(asio::socket_base::send_buffer_size(4 * 1024 * 1024), error);

    ngtcp2_cid dcid;
    ngtcp2_cid scid;
    // A random destination ID of the minimum Initial length and a random 8-byte source ID.
    dcid.datalen = NGTCP2_MIN_INITIAL_DCIDLEN;
    scid.datalen = 8;
    if (gnutls_rnd(GNUTLS_RND_RANDOM, dcid.data, dcid.datalen) != 0 ||
        gnutls_rnd(GNUTLS_RND_RANDOM, scid.data, scid.datalen) != 0) {
        return Failure::with(ProxyErrc::quic_failure, "random source failed");
    }

    ngtcp2_settings settings;
    ngtcp2_settings_default(&settings);
    settings.initial_ts = timestamp();
    settings.handshake_timeout = nanos(options_.handshakeTimeout);
    // The limits up to which ngtcp2 may widen the stream and connection windows that start at the
    // values set below.
    settings.max_stream_window = kMaxStreamWindow;
    settings.max_window = kMaxConnectionWindow;

    ngtcp2_transport_params params;
    ngtcp2_transport_params_default(&params);
    // The peer may open this many bidirectional streams and no unidirectional ones.
    params.initial_max_streams_bidi = options_.peerBidiStreams;
    params.initial_max_streams_uni = 0;
    params.initial_max_stream_data_bidi_local = kStreamWindow;
    params.initial_max_stream_data_bidi_remote = kStreamWindow;
    params.initial_max_stream_data_uni = kStreamWindow;
    params.initial_max_data = kConnectionWindow;
    params.max_idle_timeout = nanos(options_.idleTimeout);
    // Accepts DATAGRAM frames of up to 65535 bytes from the peer.
    params.max_datagram_frame_size = kMaxDatagramFrame;

    ngtcp2_callbacks callbacks{};
    callbacks.client_initial = ngtcp2_crypto_client_initial_cb;
    callbacks.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
    callbacks.encrypt = ngtcp2_crypto_encrypt_cb;
    callbacks.decrypt = ngtcp2_crypto_decrypt_cb;
    callbacks.hp_mask = ngtcp2_crypto_hp_mask_cb;
    callbacks.recv_retry = ngtcp2_crypto_recv_retry_cb;
    callbacks.update_key = ngtcp2_crypto_update_key_cb;
    callbacks.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
    callbacks.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
    callbacks.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
    callbacks.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
    callbacks.rand = &QuicConnection::onRand;
    callbacks.get_new_connection_id = &QuicConnection::onNewConnectionId;
    callbacks.handshake_completed = &QuicConnection::onHandshakeCompleted;
    callbacks.recv_stream_data = &QuicConnection::onRecvStreamData;
    callbacks.acked_stream_data_offset = &QuicConnection::onAckedStreamData;
    callbacks.stream_close = &QuicConnection::onStreamClose;
    callbacks.stream_reset = &QuicConnection::onStreamReset;
    callbacks.extend_max_local_streams_bidi = &QuicConnection::onExtendMaxStreams;
    callbacks.extend_max_stream_data = &QuicConnection::onExtendMaxStreamData;

    ngtcp2_path path{{const_cast<sockaddr*>(local_.data()), static_cast<ngtcp2_socklen>(local_.size())},
                     {const_cast<sockaddr*>(remote_.data()), static_cast<ngtcp2_socklen>(remote_.size())},
                     nullptr};
    // this becomes the user pointer every callback below receives.
    int rv = ngtcp2_conn_client_new(&conn_, &dcid, &scid, &path, NGTCP2_PROTO_VER_V1, &callbacks, &settings, &params,
                                    nullptr, this);
    if (rv != 0) return Failure::with(ProxyErrc::quic_failure, ngtcp2_strerror(rv));

    auto tls = makeClientSession(options_.alpn, &connRef_);
    if (!tls.session) return Failure::with(ProxyErrc::quic_failure, tls.error);
    session_ = tls.session;
    // Binds the TLS session to the QUIC connection so the handshake runs through its crypto
    // callbacks.
    ngtcp2_conn_set_tls_native_handle(conn_, session_);
    // A keep-alive at the idle limit itself would race the idle close.
    const auto keepAlive = std::min(options_.keepAlive, options_.idleTimeout / 2);
    ngtcp2_conn_set_keep_alive_timeout(conn_, nanos(keepAlive));
    return {};
}

asio::awaitable<Failure> QuicConnection::handshake() {
    // Keeps the connection alive across the co_await below.
    auto self = shared_from_this();
    Failure failure = setUp();
    if (failure.code) {
        fail(failure.code, failure.text);
        co_return failure;
    }
    // The receive loop is started before the first flush, which sends the Initial packet, so the
    // server's reply is read.
    spawnTask(strand_, "quic receive", receiveLoop());
    flush();
    // onHandshakeCompleted and fail cancel this timer; only its expiry means the handshake ran out
    // of time.
    handshakeSignal_.expires_after(options_.handshakeTimeout);
    co_await handshakeSignal_.async_wait(useTuple);
    // Woken by completion, by failure or by expiry; the flags tell which.
    if (handshakeDone_ && !dead_) co_return Failure{};
    if (!dead_) fail(make_error_code(ProxyErrc::handshake_timeout), "timeout: handshake did not complete in time");
    // Whichever path ended the connection, this carries the first error fail recorded.
    co_return terminalFailure();
}

Failure QuicConnection::terminalFailure() const {
    // fail writes the error and text under this mutex, so readers get a matching pair.
    std::lock_guard lock(errorMutex_);
    return Failure{terminalError_, terminalText_};
}

boost::system::error_code QuicConnection::terminalError() const {
    std::lock_guard lock(errorMutex_);
    return terminalError_;
}

asio::awaitable<void> QuicConnection::receiveLoop() {
    auto self = shared_from_this();
    while (!dead_) {
        auto [error] = co_await socket_.async_wait(asio::ip::udp::socket::wait_read, useTuple);
        if (dead_) break;
        if (error) {
            fail(make_error_code(ProxyErrc::quic_failure), error.message());
            break;
        }
        // Up to 128 datagrams per wake-up, so a busy socket yields the strand to other work; what
        // is left is read next round since the socket stays readable.
        for (int i = 0; i < kMaxDatagramsPerRead && !dead_; ++i) {
            boost::system::error_code receiveError;
            const std::size_t size = socket_.receive(asio::buffer(rxBuffer_), 0, receiveError);
            if (receiveError == asio::error::would_block || receiveError == asio::error::try_again) break;
            // An ICMP error (port unreachable) on the connected socket is not
            // the end: QUIC keeps trying until its own time-outs.
            if (receiveError) continue;
            ngtcp2_path path{{const_cast<sockaddr*>(local_.data()), static_cast<ngtcp2_socklen>(local_.size())},
                             {const_cast<sockaddr*>(remote_.data()), static_cast<ngtcp2_socklen>(remote_.size())},
                             nullptr};
            ngtcp2_pkt_info info{};
            // ngtcp2 runs the stream callbacks synchronously inside this call.
            const int rv = ngtcp2_conn_read_pkt(conn_, &path, &info, rxBuffer_.data(), size, timestamp());
            if (rv != 0) {
                // Any error from reading a packet ends the connection; the loop then sees dead_.
                onReadError(rv);
                break;
            }
        }
        if (!dead_) {
            // After the whole batch: streams whose flow-control credit returned are queued again,
            // then acknowledgements and data are sent.
            unblockStreams();
            flush();
        }
    }
}

void QuicConnection::onReadError(int rv) {
    // Draining: the peer already closed, so no close of our own is sent; its code and reason
    // become the error text.
    if (rv == NGTCP2_ERR_DRAINING) {
        ngtcp2_connection_close_error closeError;
        ngtcp2_conn_get_connection_close_error(conn_, &closeError);
        const std::string reason(reinterpret_cast<const char*>(closeError.reason), closeError.reasonlen);
        if (closeError.type == NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_APPLICATION) {
            auto error = applicationCloseError(closeError.error_code);
            fail(error, error.message() + " (remote)" + (reason.empty() ? "" : ": " + reason));
        } else {
            fail(make_error_code(ProxyErrc::quic_failure), "transport error " + std::to_string(closeError.error_code) +
                                                               " (remote)" + (reason.empty() ? "" : ": " + reason));
        }
        return;
    }
    // The connection is dropped without sending anything.
    if (rv == NGTCP2_ERR_DROP_CONN) {
        fail(make_error_code(ProxyErrc::quic_failure), ngtcp2_strerror(rv));
        return;
    }
    // Other errors send our own CONNECTION_CLOSE, carrying the TLS alert for crypto failures and
    // the library error otherwise.
    ngtcp2_connection_close_error closeError;
    ngtcp2_connection_close_error_default(&closeError);
    if (rv == NGTCP2_ERR_CRYPTO) {
        ngtcp2_connection_close_error_set_transport_error_tls_alert(&closeError, ngtcp2_conn_get_tls_alert(conn_),
                                                                    nullptr, 0);
    } else {
        ngtcp2_connection_close_error_set_transport_error_liberr(&closeError, rv, nullptr, 0);
    }
    sendConnectionClose(closeError);
    fail(make_error_code(ProxyErrc::quic_failure), ngtcp2_strerror(rv));
}

void QuicConnection::sendConnectionClose(const ngtcp2_connection_close_error& closeError) {
    // Nothing is sent before conn_ exists or once the connection is closing or draining, so at
    // most one close goes out.
    if (!conn_ || ngtcp2_conn_is_in_closing_period(conn_) || ngtcp2_conn_is_in_draining_period(conn_)) return;
    ngtcp2_path_storage storage;
    ngtcp2_path_storage_zero(&storage);
    ngtcp2_pkt_info info{};
    const auto written = ngtcp2_conn_write_connection_close(conn_, &storage.path, &info, txBuffer_.data(),
                                                            txBuffer_.size(), &closeError, timestamp());
    if (written > 0) {
        boost::system::error_code ignored;
        // Send errors are ignored: the connection ends either way.
        socket_.send(asio::buffer(txBuffer_.data(), static_cast<std::size_t>(written)), 0, ignored);
    }
}

void QuicConnection::fail(boost::system::error_code error, std::string text) {
    // Runs once; later calls return here, so the first error is the one kept.
    if (dead_) return;
    dead_ = true;
    {
        std::lock_guard lock(errorMutex_);
        terminalError_ = error;
        terminalText_ = std::move(text);
    }
    // Each stream takes the error unless it already has its own, its waiters complete with it, and
    // all its buffered data is dropped.
    for (auto& [id, stream] : streams_) {
        if (!stream->readError) stream->readError = error;
        if (!stream->writeError) stream->writeError = error;
        stream->received.clear();
        stream->reader.complete(error, 0);
        stream->writer.complete(error, 0);
        stream->queued = false;
        stream->waitingForRoom = false;
        dropSendData(*stream);
    }
    // The queues are cleared whole after each stream's flags were reset, so no flag claims a place
    // that is gone.
    sendQueue_.clear();
    waitingForRoom_.clear();
    // Cancelling wakes openOnStrand, which then sees dead_ and returns the terminal error.
    for (auto* waiter : openWaiters_) waiter->timer.cancel();
    if (datagramPending_) {
        datagramPending_ = false;
        datagramResult_ = error;
        datagramSignal_.cancel();
    }
    // Ends the handshake wait, both timers and the socket; closing the socket ends the receive
    // loop's wait.
    handshakeSignal_.cancel();
    lingerTimer_.cancel();
    timer_.cancel();
    boost::system::error_code ignored;
    socket_.close(ignored);
    // Streams nobody holds any more can go now.
    for (auto it = streams_.begin(); it != streams_.end();) {
        it = it->second->released ? streams_.erase(it) : std::next(it);
    }
}

void QuicConnection::close(uint64_t applicationCode, std::string reason) {
    // Runs inline when already on the strand, otherwise is posted; the captured pointer keeps the
    // connection alive until then.
    asio::dispatch(strand_, [self = shared_from_this(), applicationCode, reason = std::move(reason)] {
        self->closeOnStrand(applicationCode, reason);
    });
}

void QuicConnection::closeOnStrand(uint64_t applicationCode, const std::string& reason) {
    if (dead_) return;
    // conn_ is null if setUp failed before creating it; then only the local failure is recorded.
    if (conn_) {
        ngtcp2_connection_close_error closeError;
        ngtcp2_connection_close_error_default(&closeError);
        ngtcp2_connection_close_error_set_application_error(
            &closeError, applicationCode, reinterpret_cast<const uint8_t*>(reason.data()), reason.size());
        sendConnectionClose(closeError);
    }
    auto error = applicationCloseError(applicationCode);
    fail(error, error.message() + " (local)");
}

void QuicConnection::closeWhenIdle() {
    asio::dispatch(strand_, [self = shared_from_this()] {
        self->closeWhenIdle_ = true;
        self->maybeCloseIdle();
    });
}

void QuicConnection::maybeCloseIdle() {
    // Waits until every stream opened has been released.
    if (!closeWhenIdle_ || dead_ || streamsInUse_ > 0) return;
    // No stream records left, so nothing to wait for: close with code 0 now.
    if (streams_.empty()) {
        closeOnStrand(0, "");
        return;
    }
    // Released streams still wait for their resets to be acknowledged; forgetStreamIfDone closes
    // early if they all go, otherwise this timer closes after 3 s. fail cancels it if the
    // connection ends first.
    lingerTimer_.expires_after(kIdleCloseLinger);
    lingerTimer_.async_wait([self = shared_from_this()](boost::system::error_code error) {
        if (!error) self->closeOnStrand(0, "");
    });
}

std::size_t QuicConnection::streamCountForTesting() {
    auto task = [](std::shared_ptr<QuicConnection> self) -> asio::awaitable<std::size_t> {
        co_return self->streams_.size();
    };
    // Blocks the caller until the strand answers, so it must not be called on the strand's own
    // thread.
    auto future = asio::co_spawn(strand_, task(shared_from_this()), asio::use_future);
    return future.get();
}

// --- Streams ---------------------------------------------------------------

asio::awaitable<std::pair<int64_t, boost::system::error_code>> QuicConnection::openStream(milliseconds timeout) {
    auto self = shared_from_this();
    // Opening runs on the strand, where ngtcp2 state is touched.
    auto open = asio::co_spawn(strand_, self->openOnStrand(timeout), asio::use_awaitable);
    co_return co_await std::move(open);
}

asio::awaitable<std::pair<int64_t, boost::system::error_code>> QuicConnection::openOnStrand(milliseconds timeout) {
    auto self = shared_from_this();
    // Fixed once, so retries after each wake-up do not extend the time allowed.
    const auto deadline = steady_clock::now() + timeout;
    for (;;) {
        if (dead_) co_return std::pair{int64_t{-1}, terminalError()};
        // Made before the call so ngtcp2 can store it as the stream's user data; discarded if the
        // open fails.
        auto stream = std::make_unique<Stream>(&blocks_);
        int64_t id = -1;
        const int rv = ngtcp2_conn_open_bidi_stream(conn_, &id, stream.get());
        if (rv == 0) {
            stream->id = id;
            streams_.emplace(id, std::move(stream));
            // Counts streams opened and not yet released; maybeCloseIdle waits for zero.
            ++streamsInUse_;
            co_return std::pair{id, boost::system::error_code{}};
        }
        // Only the peer's stream limit leads to waiting; any other error fails the open at once.
        if (rv != NGTCP2_ERR_STREAM_ID_BLOCKED) {
            co_return std::pair{int64_t{-1}, make_error_code(ProxyErrc::quic_failure)};
        }
        if (steady_clock::now() >= deadline) {
            co_return std::pair{int64_t{-1}, make_error_code(ProxyErrc::stream_open_timeout)};
        }
        // The peer's MAX_STREAMS (or the connection's end) cancels the wait.
        OpenWaiter waiter(strand_);
        waiter.timer.expires_at(deadline);
        openWaiters_.push_back(&waiter);
        auto position = std::prev(openWaiters_.end());
        co_await waiter.timer.async_wait(useTuple);
        openWaiters_.erase(position);
    }
}

QuicConnection::Stream* QuicConnection::find(int64_t id) {
    auto found = streams_.find(id);
    return found == streams_.end() ? nullptr : found->second.get();
}

void QuicConnection::startRead(int64_t id, asio::mutable_buffer buffer, PendingCompletion completion) {
    Stream* stream = find(id);
    // Unknown or already released: the holder closed it.
    if (!stream || stream->released) {
        completion.complete(make_error_code(ProxyErrc::closed_by_handler), 0);
        return;
    }
    // Buffered bytes are returned before any end of stream; a read error takes precedence, and a
    // reset already cleared the buffer.
    if (!stream->readError && !stream->received.empty()) {
        // A zero-size read with bytes waiting completes at once with 0, as a readiness probe.
        if (buffer.size() == 0) {
            completion.complete({}, 0);
            return;
        }
        const std::size_t count = stream->received.copyOut(static_cast<unsigned char*>(buffer.data()), buffer.size());
        if (!dead_) {
            // Stream credit is returned only as the reader takes bytes, so a slow reader holds
            // back only its own stream.
            ngtcp2_conn_extend_max_stream_offset(conn_, id, count);
            // The flush carries the new MAX_STREAM_DATA to the peer.
            scheduleFlush();
        }
        completion.complete({}, count);
        return;
    }
    if (stream->readError) {
        completion.complete(stream->readError, 0);
    } else if (stream->finReceived) {
        // End of stream is reported only here, once nothing remains buffered.
        completion.complete(asio::error::eof, 0);
    } else {
        // Otherwise the read waits; onRecvStreamData copies straight into readBuffer and posts
        // deliver.
        stream->reader = std::move(completion);
        stream->readBuffer = buffer;
        stream->readFilled = 0;
    }
}

// A waiting read gets what the whole batch of packets brought, not just the
// first packet's share.
void QuicConnection::deliver(int64_t id) {
    Stream* stream = find(id);
    // The stream may have been erased before this post ran.
    if (!stream) return;
    stream->deliveryScheduled = false;
    // The read may already have completed, by a reset or a release.
    if (!stream->reader) return;
    // Example: three 1200-byte packets arrive in one receive batch for a 4096-byte buffer; the
    // callbacks copy all 3600 bytes and this one completion reports 3600.
    if (stream->readFilled > 0) {
        const std::size_t count = std::exchange(stream->readFilled, 0);
        stream->reader.complete({}, count);
    } else if (stream->readBuffer.size() == 0 && !stream->received.empty()) {
        stream->reader.complete({}, 0);
    } else if (stream->readError) {
        stream->reader.complete(stream->readError, 0);
    } else if (stream->finReceived && stream->received.empty()) {
        stream->reader.complete(asio::error::eof, 0);
    }
}

void QuicConnection::startWrite(int64_t id, asio::const_buffer buffer, PendingCompletion completion) {
    Stream* stream = find(id);
    if (!stream || stream->released) {
        completion.complete(make_error_code(ProxyErrc::closed_by_handler), 0);
        return;
    }
    if (stream->writeError) {
        completion.complete(stream->writeError, 0);
        return;
    }
    // Writes after closeWrite fail with shut_down.
    if (stream->finWanted) {
        completion.complete(asio::error::shut_down, 0);
        return;
    }
    // The write stays pending until all of buffer is copied into sending, possibly over several
    // rounds as acknowledgements free room, so the caller's buffer must stay valid until
    // completion, which reports the full size.
    stream->writer = std::move(completion);
    stream->writeRemaining = buffer;
    stream->writeDone = 0;
    acceptWriteData(*stream);
}

void QuicConnection::acceptWriteData(Stream& stream) {
    // No write waiting: only leaves the wait list.
    if (!stream.writer) {
        stopWaitingForRoom(stream);
        return;
    }
    ngtcp2_conn_stat stat;
    ngtcp2_conn_get_conn_stat(conn_, &stat);
    // Example: cwnd 1 MB gives a 2 MB stream limit; cwnd 64 KB gives 128 KB, raised to 256 KB;
    // cwnd 3 MB gives 6 MB, capped at 4 MB.
    const std::size_t streamLimit =
        std::clamp<std::size_t>(2 * static_cast<std::size_t>(stat.cwnd), kMinStreamSendBuffer, kMaxStreamSendBuffer);
    const std::size_t held = stream.sending.size();
    std::size_t room = held < streamLimit ? streamLimit - held : 0;
    // Room is the smaller of the stream's room and what is left of the connection budget; either
    // may be zero.
    room = std::min(room, totalSending_ < kConnectionSendBudget ? kConnectionSendBudget - totalSending_ : 0);
    const std::size_t take = std::min(room, stream.writeRemaining.size());
    if (take > 0) {
        stream.sending.append(static_cast<const unsigned char*>(stream.writeRemaining.data()), take);
        totalSending_ += take;
        stream.writeRemaining += take;
        stream.writeDone += take;
        enqueue(stream);
        scheduleFlush();
    }
    if (stream.writeRemaining.size() == 0) {
        stopWaitingForRoom(stream);
        stream.writer.complete({}, stream.writeDone);
    } else if (!stream.waitingForRoom) {
        waitingForRoom_.push_back(&stream);
        stream.waitPosition = std::prev(waitingForRoom_.end());
        stream.waitingForRoom = true;
    }
}

void QuicConnection::stopWaitingForRoom(Stream& stream) {
    if (!stream.waitingForRoom) return;
    waitingForRoom_.erase(stream.waitPosition);
    stream.waitingForRoom = false;
}

// Acknowledged bytes make room: writers that waited for it go on, in turn.
void QuicConnection::resumeWriters() {
    // Turns are bounded by the list's size at the start, so a stream put back because room ran out
    // again gets no second turn in the same pass.
    for (std::size_t turns = waitingForRoom_.size(); turns > 0 && !waitingForRoom_.empty(); --turns) {
        Stream* stream = waitingForRoom_.front();
        stopWaitingForRoom(*stream);
        acceptWriteData(*stream);
    }
}

// Bytes QUIC will never send again (the sending side was reset or the
// connection ended) need not be kept.
void QuicConnection::dropSendData(Stream& stream) {
    // Keeps totalSending_ equal to the sum of every stream's sending size.
    totalSending_ -= stream.sending.size();
    stream.sending.clear();
    stream.handedToQuic = 0;
}

void QuicConnection::shutdownWrite(int64_t id) {
    asio::dispatch(strand_, [self = shared_from_this(), id] {
        Stream* stream = self->find(id);
        // Ignored when a FIN was already asked for, writing failed, or the connection is dead.
        if (!stream || stream->finWanted || stream->writeError || self->dead_) return;
        // The FIN goes out with the last queued bytes: writePackets sets it only when a frame
        // reaches the end of sending.
        stream->finWanted = true;
        self->enqueue(*stream);
        self->scheduleFlush();
    });
}

void QuicConnection::releaseStream(int64_t id, uint64_t code) {
    asio::dispatch(strand_, [self = shared_from_this(), id, code] {
        Stream* stream = self->find(id);
        if (!stream || stream->released) return;
        stream->released = true;
        // Pending read and write complete with closed_by_handler.
        --self->streamsInUse_;
        const auto closed = make_error_code(ProxyErrc::closed_by_handler);
        stream->reader.complete(closed, 0);
        stream->writer.complete(closed, 0);
        self->stopWaitingForRoom(*stream);
        // Dead or transport-closed streams need nothing sent to the peer.
        if (!self->dead_ && !stream->transportClosed) {
            // A direction that ended cleanly keeps delivering; the rest is reset.
            const bool sendingDone = stream->finWanted && !stream->writeError;
            const bool receivingDone = stream->finReceived || stream->readError;
            if (!sendingDone) {
                // The sending side did not end cleanly: RESET_STREAM with code, and queued bytes
                // dropped.
                ngtcp2_conn_shutdown_stream_write(self->conn_, id, code);
                self->dequeue(*stream);
                self->dropSendData(*stream);
            }
            // The receiving side did not end: STOP_SENDING with code.
            if (!receivingDone) ngtcp2_conn_shutdown_stream_read(self->conn_, id, code);
            stream->received.clear();
            self->scheduleFlush();
        }
        // Erased now if ngtcp2 already closed it; otherwise onStreamClose's post erases it later.
        self->forgetStreamIfDone(*stream);
        self->maybeCloseIdle();
    });
}

void QuicConnection::forgetStreamIfDone(Stream& stream) {
    if (!stream.released || !(stream.transportClosed || dead_)) return;
    dequeue(stream);
    stopWaitingForRoom(stream);
    dropSendData(stream);
    streams_.erase(stream.id);
    // The last record went while closing when idle: close now instead of waiting out the linger.
    if (closeWhenIdle_ && streams_.empty() && streamsInUse_ == 0 && !dead_) closeOnStrand(0, "");
}

void QuicConnection::enqueue(Stream& stream) {
    // Blocked streams and those with nothing to send stay out; an already queued stream keeps its
    // place.
    if (stream.queued || stream.blocked || !stream.hasSomethingToSend()) return;
    sendQueue_.push_back(&stream);
    stream.queuePosition = std::prev(sendQueue_.end());
    stream.queued = true;
}

void QuicConnection::dequeue(Stream& stream) {
    if (!stream.queued) return;
    sendQueue_.erase(stream.queuePosition);
    stream.queued = false;
}

void QuicConnection::unblockStreams() {
    // Skips the scan while no stream is blocked; otherwise every stream is checked.
    if (blockedCount_ == 0) return;
    for (auto& [id, stream] : streams_) {
        if (!stream->blocked) continue;
        // Sending needs both stream and connection credit; either at zero keeps the stream
        // blocked.
        if (ngtcp2_conn_get_max_stream_data_left(conn_, id) > 0 && ngtcp2_conn_get_max_data_left(conn_) > 0) {
            stream->blocked = false;
            --blockedCount_;
            enqueue(*stream);
        }
    }
}

// --- Sending -----------------------------------------------------------------

void QuicConnection::scheduleFlush() {
    // At most one flush is posted at a time, so many calls in one handler lead to one flush.
    if (flushScheduled_ || dead_) return;
    flushScheduled_ = true;
    // Posted rather than dispatched, so the flush runs after the current handler and packs
    // everything it queued.
    asio::post(strand_, [self = shared_from_this()] {
        self->flushScheduled_ = false;
        self->flush();
    });
}

void QuicConnection::flush() {
    // While a packet waits for the socket, the writable handler resumes the flush.
    if (dead_ || sendBlocked_ || !conn_) return;
    writePackets();
    // The timer covers what ngtcp2 needs next: retransmission, acknowledgements, keep-alive and
    // the idle limit.
    if (!dead_) armTimer();
}

void QuicConnection::writePackets() {
    ngtcp2_path_storage storage;
    ngtcp2_path_storage_zero(&storage);
    ngtcp2_pkt_info info{};
    const ngtcp2_tstamp now = timestamp();
    // Packets never exceed the transmit buffer.
    const std::size_t payloadLimit = std::min(ngtcp2_conn_get_max_tx_udp_payload_size(conn_), txBuffer_.size());
    const std::size_t quantum = ngtcp2_conn_get_send_quantum(conn_);
    // Example: a quantum of 36000 bytes with 1200-byte packets gives 30 packets; a quantum below
    // one packet still gives 1; at most 64.
    const int packetLimit =
        std::clamp(static_cast<int>(quantum / std::max<std::size_t>(payloadLimit, 1)), 1, kMaxPacketsPerFlush);
    int packets = 0;
    while (packets < packetLimit && !dead_) {
        // A pending datagram is packed before any stream data.
        if (datagramPending_) {
            ngtcp2_vec vector{reinterpret_cast<uint8_t*>(datagram_.data()), datagram_.size()};
            int accepted = 0;
            const auto written =
                ngtcp2_conn_writev_datagram(conn_, &storage.path, &info, txBuffer_.data(), payloadLimit, &accepted,
                                            NGTCP2_WRITE_DATAGRAM_FLAG_NONE, 0, &vector, 1, now);
            if (written < 0) {
                // These two errors fail only the datagram, reported to its sender; the loop then
                // goes on with streams.
                if (written == NGTCP2_ERR_INVALID_STATE || written == NGTCP2_ERR_INVALID_ARGUMENT) {
                    finishDatagram(make_error_code(ProxyErrc::quic_failure));
                    continue;
                }
                onWriteError(static_cast<int>(written));
                return;
            }
            // The datagram is in this packet; a packet written without it carries other frames,
            // and the datagram is tried again in the next one.
            if (accepted) finishDatagram({});
            // Zero bytes: nothing more may be sent now.
            if (written == 0) break;
            if (!sendPacket(txBuffer_.data(), static_cast<std::size_t>(written))) break;
            ++packets;
            continue;
        }

        // With no stream queued the call still writes acknowledgements, control frames and
        // retransmissions.
        Stream* stream = sendQueue_.empty() ? nullptr : sendQueue_.front();
        ngtcp2_vec vectors[16];
        std::size_t vectorCount = 0;
        int64_t streamId = -1;
        // The MORE flag lets ngtcp2 return WRITE_MORE, so frames from several streams can share
        // one packet.
        uint32_t flags = NGTCP2_WRITE_STREAM_FLAG_MORE;
        if (stream) {
            streamId = stream->id;
            // Up to 16 vectors from the first unpacked byte.
            vectorCount = stream->sending.gather(stream->handedToQuic, vectors, 16);
            std::size_t gathered = 0;
            for (std::size_t i = 0; i < vectorCount; ++i) gathered += vectors[i].len;
            // FIN only when this call offers every remaining byte; ngtcp2 may pack less, which
            // onPacked checks.
            if (stream->finWanted && !stream->finHanded && stream->handedToQuic + gathered == stream->sending.size()) {
                flags |= NGTCP2_WRITE_STREAM_FLAG_FIN;
            }
        }
        ngtcp2_ssize packed = -1;
        const auto written = ngtcp2_conn_writev_stream(conn_, &storage.path, &info, txBuffer_.data(), payloadLimit,
                                                       &packed, flags, streamId, vectors, vectorCount, now);
        if (written < 0) {
            if (!stream) {
                onWriteError(static_cast<int>(written));
                return;
            }
            // The frame went in and the packet has room left: record it and offer the next stream
            // for the same packet.
            if (written == NGTCP2_ERR_WRITE_MORE) {
                onPacked(*stream, packed, flags);
                continue;
            }
            // Out of flow-control credit: parked until onExtendMaxStreamData or unblockStreams
            // puts it back.
            if (written == NGTCP2_ERR_STREAM_DATA_BLOCKED) {
                stream->blocked = true;
                ++blockedCount_;
                dequeue(*stream);
                continue;
            }
            // ngtcp2 will take no more on this stream, so its writes fail.
            if (written == NGTCP2_ERR_STREAM_SHUT_WR || written == NGTCP2_ERR_STREAM_NOT_FOUND) {
                failWrites(*stream);
                continue;
            }
            onWriteError(static_cast<int>(written));
            return;
        }
        // packed stays negative when no stream data went in.
        if (stream && packed >= 0) onPacked(*stream, packed, flags);
        if (written == 0) break;
        // If the socket is full, stop; the writable handler flushes again.
        if (!sendPacket(txBuffer_.data(), static_cast<std::size_t>(written))) break;
        ++packets;
    }
    // Records when packets left, for ngtcp2's pacing.
    ngtcp2_conn_update_pkt_tx_time(conn_, now);
    // Stopped by the packet limit, perhaps with more to send: go on in a later turn so reads and
    // other work run between.
    if (packets == packetLimit && !dead_) scheduleFlush();
}

void QuicConnection::onPacked(Stream& stream, ngtcp2_ssize packed, uint32_t flags) {
    // Example: sending holds 5000 bytes and handedToQuic is 2000; a frame packing 1200 makes it
    // 3200.
    stream.handedToQuic += static_cast<std::size_t>(packed);
    // The FIN counts as sent only if every byte went with it.
    if ((flags & NGTCP2_WRITE_STREAM_FLAG_FIN) && stream.handedToQuic == stream.sending.size()) {
        stream.finHanded = true;
    }
    // Dequeued then enqueued: back of the queue if more remains, out of it otherwise.
    dequeue(stream);
    // Round robin: a stream with more to send goes behind the others.
    enqueue(stream);
}

void QuicConnection::failWrites(Stream& stream) {
    dequeue(stream);
    stopWaitingForRoom(stream);
    dropSendData(stream);
    if (!stream.writeError) {
        // The read side's error, such as a reset code, is preferred over the generic one.
        stream.writeError = stream.readError ? stream.readError : make_error_code(ProxyErrc::closed_by_handler);
    }
    stream.writer.complete(stream.writeError, 0);
}

void QuicConnection::onWriteError(int rv) {
    ngtcp2_connection_close_error closeError;
    ngtcp2_connection_close_error_default(&closeError);
    ngtcp2_connection_close_error_set_transport_error_liberr(&closeError, rv, nullptr, 0);
    sendConnectionClose(closeError);
    fail(make_error_code(ProxyErrc::quic_failure), ngtcp2_strerror(rv));
}

bool QuicConnection::sendPacket(const uint8_t* data, std::size_t size) {
    boost::system::error_code error;
    socket_.send(asio::buffer(data, size), 0, error);
    // The packet is copied because txBuffer_ is reused by the next write.
    if (error == asio::error::would_block || error == asio::error::try_again) {
        // The kernel's queue is full: keep the packet and go on when it drains.
        pendingPacket_.assign(data, data + size);
        sendBlocked_ = true;
        // flush does nothing while sendBlocked_ is set; this handler clears it, sends the kept
        // packet and flushes again.
        socket_.async_wait(asio::ip::udp::socket::wait_write, [self = shared_from_this()](boost::system::error_code) {
            self->sendBlocked_ = false;
            if (self->dead_) return;
            boost::system::error_code ignored;
            // The send result is not checked; a packet lost here is recovered by QUIC.
            self->socket_.send(asio::buffer(self->pendingPacket_), 0, ignored);
            self->flush();
        });
        return false;
    }
    // Other send errors lose the packet; QUIC's recovery sends it again.
    return true;
}

void QuicConnection::armTimer() {
    const ngtcp2_tstamp expiry = ngtcp2_conn_get_expiry(conn_);
    // A timer already due no later than the new expiry stays: when it fires
    // early, onTimer finds nothing due and arms again. Re-arming on every
    // flush would cost a timer update per batch of packets.
    if (armedExpiry_ != UINT64_MAX && armedExpiry_ <= expiry) return;
    // UINT64_MAX means ngtcp2 has nothing due.
    if (expiry == UINT64_MAX) return;
    armedExpiry_ = expiry;
    const ngtcp2_tstamp now = timestamp();
    timer_.expires_after(nanoseconds(expiry > now ? expiry - now : 0));
    timer_.async_wait([self = shared_from_this(), expiry](boost::system::error_code error) {
        // A handler whose expiry is no longer the armed one is stale and does nothing.
        if (error || self->dead_ || self->armedExpiry_ != expiry) return;
        self->armedExpiry_ = UINT64_MAX;
        self->onTimer();
    });
}

void QuicConnection::onTimer() {
    // ngtcp2 runs whatever is due: retransmission, keep-alive, idle and handshake limits.
    const int rv = ngtcp2_conn_handle_expiry(conn_, timestamp());
    if (rv == NGTCP2_ERR_IDLE_CLOSE) {
        fail(make_error_code(ProxyErrc::idle_timeout), "timeout: no recent network activity");
        return;
    }
    if (rv == NGTCP2_ERR_HANDSHAKE_TIMEOUT) {
        fail(make_error_code(ProxyErrc::handshake_timeout), "timeout: handshake did not complete in time");
        return;
    }
    if (rv != 0) {
        onWriteError(rv);
        return;
    }
    // Sends what the expiry produced and arms the timer again.
    flush();
}

// --- Datagrams -----------------------------------------------------------------

asio::awaitable<boost::system::error_code> QuicConnection::sendDatagram(std::string payload) {
    auto self = shared_from_this();
    auto queued = asio::co_spawn(strand_, self->queueDatagram(std::move(payload)), asio::use_awaitable);
    co_return co_await std::move(queued);
}

asio::awaitable<boost::system::error_code> QuicConnection::queueDatagram(std::string payload) {
    auto self = shared_from_this();
    if (dead_) co_return terminalError();
    // One datagram at a time, and none before the handshake: a second or early send fails at once.
    if (!handshakeDone_ || datagramPending_) co_return make_error_code(ProxyErrc::quic_failure);
    datagram_ = std::move(payload);
    datagramPending_ = true;
    datagramResult_ = {};
    // The flush may pack it at once; then datagramPending_ is already false and nothing is
    // awaited.
    flush();
    if (datagramPending_) {
        // Never expires on its own: finishDatagram or fail cancels it.
        datagramSignal_.expires_at(steady_clock::time_point::max());
        co_await datagramSignal_.async_wait(useTuple);
    }
    // Set by finishDatagram, or by fail with the connection's error.
    co_return datagramResult_;
}

void QuicConnection::finishDatagram(boost::system::error_code result) {
    datagramPending_ = false;
    datagramResult_ = result;
    datagramSignal_.cancel();
}

// --- ngtcp2 callbacks --------------------------------------------------------------

ngtcp2_conn* QuicConnection::getConn(ngtcp2_crypto_conn_ref* ref) {
    return static_cast<QuicConnection*>(ref->user_data)->conn_;
}

void QuicConnection::onRand(uint8_t* dest, std::size_t length, const ngtcp2_rand_ctx*) {
    (void)gnutls_rnd(GNUTLS_RND_RANDOM, dest, length);
}

int QuicConnection::onNewConnectionId(ngtcp2_conn*, ngtcp2_cid* cid, uint8_t* token, std::size_t length, void*) {
    // A random connection ID of the requested length and a random stateless reset token.
    if (gnutls_rnd(GNUTLS_RND_RANDOM, cid->data, length) != 0) return NGTCP2_ERR_CALLBACK_FAILURE;
    cid->datalen = length;
    if (gnutls_rnd(GNUTLS_RND_RANDOM, token, NGTCP2_STATELESS_RESET_TOKENLEN) != 0) {
        return NGTCP2_ERR_CALLBACK_FAILURE;
    }
    return 0;
}

int QuicConnection::onHandshakeCompleted(ngtcp2_conn*, void* user) {
    auto* self = static_cast<QuicConnection*>(user);
    // The flag is set before the cancel so the waiting handshake sees success.
    self->handshakeDone_ = true;
    self->handshakeSignal_.cancel();
    return 0;
}

int QuicConnection::onRecvStreamData(ngtcp2_conn* conn, uint32_t flags, int64_t id, uint64_t, const uint8_t* data,
                                     std::size_t size, void* user, void* streamUser) {
    auto* self = static_cast<QuicConnection*>(user);
    auto* stream = static_cast<Stream*>(streamUser);
    // Connection credit comes back at once for every byte received, so one stalled stream cannot
    // hold the connection window.
    ngtcp2_conn_extend_max_offset(conn, size);
    // No one will read these bytes: they are dropped and their stream credit returned too.
    if (!stream || stream->released || stream->readError) {
        // Nobody will read these bytes; keep the window open regardless.
        ngtcp2_conn_extend_max_stream_offset(conn, id, size);
        return 0;
    }
    std::size_t direct = 0;
    // Direct copy only when nothing is buffered, to keep order. Example: 4096-byte buffer with
    // 1000 filled, 5000 bytes arrive: 3096 copied, 1904 buffered, credit returned for 3096.
    if (stream->reader && stream->received.empty()) {
        direct = std::min(size, stream->readBuffer.size() - stream->readFilled);
        std::memcpy(static_cast<char*>(stream->readBuffer.data()) + stream->readFilled, data, direct);
        stream->readFilled += direct;
        ngtcp2_conn_extend_max_stream_offset(conn, id, direct);
    }
    // Buffered bytes get their stream credit back when startRead takes them.
    if (size > direct) stream->received.append(data + direct, size - direct);
    if (flags & NGTCP2_STREAM_DATA_FLAG_FIN) stream->finReceived = true;
    // A zero-size probe is waiting and bytes are now buffered.
    const bool waitingToHear = stream->readBuffer.size() == 0 && !stream->received.empty();
    if (stream->reader && !stream->deliveryScheduled &&
        (stream->readFilled > 0 || stream->finReceived || waitingToHear)) {
        // Runs after the rest of this batch of packets, on this strand.
        stream->deliveryScheduled = true;
        asio::post(self->strand_, [keep = self->shared_from_this(), id] { keep->deliver(id); });
    }
    return 0;
}

int QuicConnection::onAckedStreamData(ngtcp2_conn*, int64_t, uint64_t, uint64_t size, void* user, void* streamUser) {
    auto* self = static_cast<QuicConnection*>(user);
    auto* stream = static_cast<Stream*>(streamUser);
    if (!stream) return 0;
    // Acknowledged bytes are the oldest in sending; the cap keeps the counters from going below
    // zero.
    const std::size_t count = std::min<std::size_t>(size, stream->handedToQuic);
    stream->sending.release(count);
    stream->handedToQuic -= count;
    self->totalSending_ -= count;
    // Freed room may let waiting writers go on.
    self->resumeWriters();
    return 0;
}

int QuicConnection::onStreamClose(ngtcp2_conn*, uint32_t flags, int64_t, uint64_t code, void* user, void* streamUser) {
    auto* self = static_cast<QuicConnection*>(user);
    auto* stream = static_cast<Stream*>(streamUser);
    if (!stream) return 0;
    stream->transportClosed = true;
    const bool withCode = flags & NGTCP2_STREAM_CLOSE_FLAG_APP_ERROR_CODE_SET;
    // The reading side ended without a FIN: with an application code it is a reset, otherwise end
    // of stream.
    if (!stream->finReceived && !stream->readError) {
        stream->readError = withCode ? streamResetError(code) : boost::system::error_code(asio::error::eof);
    }
    // A read with nothing filled completes now; one with bytes filled is completed by the posted
    // deliver.
    if (stream->reader && stream->received.empty() && stream->readFilled == 0) {
        stream->reader.complete(stream->finReceived ? boost::system::error_code(asio::error::eof) : stream->readError,
                                0);
    }
    // Writes fail and unsent data is dropped.
    self->failWrites(*stream);
    // Keeps blockedCount_ matching the streams marked blocked.
    if (stream->blocked) {
        stream->blocked = false;
        --self->blockedCount_;
    }
    // ngtcp2 forgets the stream now; ours goes once its user let it go, and
    // not from inside this callback.
    asio::post(self->strand_, [keep = self->shared_from_this(), id = stream->id] {
        if (auto* closed = keep->find(id)) keep->forgetStreamIfDone(*closed);
    });
    return 0;
}

int QuicConnection::onStreamReset(ngtcp2_conn*, int64_t, uint64_t, uint64_t code, void*, void* streamUser) {
    auto* stream = static_cast<Stream*>(streamUser);
    if (!stream) return 0;
    // Buffered bytes and bytes already copied into the read buffer are discarded; the read gets
    // the reset code.
    stream->readError = streamResetError(code);
    stream->received.clear();
    stream->readFilled = 0;
    stream->reader.complete(stream->readError, 0);
    return 0;
}

int QuicConnection::onExtendMaxStreams(ngtcp2_conn*, uint64_t, void* user) {
    auto* self = static_cast<QuicConnection*>(user);
    // Each waiter retries its open; those still blocked wait again.
    for (auto* waiter : self->openWaiters_) waiter->timer.cancel();
    return 0;
}

int QuicConnection::onExtendMaxStreamData(ngtcp2_conn*, int64_t, uint64_t, void* user, void* streamUser) {
    auto* self = static_cast<QuicConnection*>(user);
    auto* stream = static_cast<Stream*>(streamUser);
    // Only a blocked stream needs queuing again; it joins at the back.
    if (!stream || !stream->blocked) return 0;
    stream->blocked = false;
    --self->blockedCount_;
    self->enqueue(*stream);
    return 0;
}

}  // namespace zantaro::core::proxy
