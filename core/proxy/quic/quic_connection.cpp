// The connection's life: dial, handshake, receiving, timers, the end.
#include "proxy/quic/quic_connection.h"

#include "proxy/quic/quic_connection_p.h"
#include "proxy/quic/quic_tls.h"
#include "proxy/scratch_buffer.h"
#include "runtime.h"
#include "utils/close_on_exec.h"
#include "utils/logger.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>

#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include <gnutls/crypto.h>

#include <algorithm>

namespace zantaro::core::proxy {
namespace {

using namespace std::chrono;
using quic_detail::nanos;
using quic_detail::timestamp;
using quic_detail::useTuple;

// Receive windows. A stream's window bounds what one slow reader can hold
// back; connection credit is returned on receipt so such a reader slows only
// its own stream.
constexpr uint64_t kStreamWindow = 256 * 1024;
constexpr uint64_t kMaxStreamWindow = 6 * 1024 * 1024;
constexpr uint64_t kConnectionWindow = 16 * 1024 * 1024;
constexpr uint64_t kMaxConnectionWindow = 64 * 1024 * 1024;
constexpr uint64_t kMaxDatagramFrame = 65535;
constexpr std::size_t kPacketBuffer = 65536;
// Datagrams read per wake-up before their ACKs go out, readers get their
// bytes and the strand's other work gets a turn. Counted by datagram, not by
// receive: one receive may bring a run of dozens.
constexpr std::size_t kMaxPacketsPerWake = 128;
// An abandoned connection whose streams were all released gives the last
// resets this long to be acknowledged before it closes anyway.
constexpr auto kIdleCloseLinger = seconds(3);
// A connection without streams whose next deadline is a fifth of its
// keep-alive period or more away, or is the loss timer of its keep-alive, is
// quiet. Its wake-up moves to the next tick of a grid that quiet connections
// share, a tick being a fifth of the keep-alive period (itself at most half
// the idle limit), so neither the keep-alive nor the idle limit is met late
// enough to matter.
constexpr uint64_t kQuietWakeShare = 5;
constexpr uint64_t kQuietTickShare = 5;

std::string endpointText(const asio::ip::udp::endpoint& endpoint) {
    const auto host = endpoint.address().to_string();
    if (endpoint.address().is_v6()) return "[" + host + "]:" + std::to_string(endpoint.port());
    return host + ":" + std::to_string(endpoint.port());
}

}  // namespace

QuicConnection::QuicConnection(Strand strand, asio::ip::udp::endpoint remote, QuicDialOptions options)
    : strand_(strand),
      socket_(strand),
      timer_(strand),
      handshakeSignal_(strand),
      remote_(std::move(remote)),
      options_(std::move(options)),
      remoteAddress_(endpointText(remote_)),
      lingerTimer_(strand),
      datagramSignal_(strand) {
    connRef_.get_conn = &QuicConnection::getConn;
    connRef_.user_data = this;
}

QuicConnection::~QuicConnection() {
    // The rings link through the streams: they let go first.
    sendQueue_.clear();
    waitingForRoom_.clear();
    streams_.clear();
    if (conn_) ngtcp2_conn_del(conn_);
    if (session_) gnutls_deinit(session_);
}

asio::awaitable<Expected<std::shared_ptr<QuicConnection>, Failure>> QuicConnection::dial(
    asio::ip::udp::endpoint remote, QuicDialOptions options, Strand strand) {
    auto connection = std::make_shared<QuicConnection>(strand, std::move(remote), std::move(options));
    auto handshake = asio::co_spawn(strand, connection->handshake(), asio::use_awaitable);
    Failure failure = co_await std::move(handshake);
    if (failure.code) co_return Unexpected{std::move(failure)};
    co_return connection;
}

Failure QuicConnection::setUp() {
    boost::system::error_code error = openCloseOnExec(socket_, remote_.protocol());
    if (!error) socket_.non_blocking(true, error);
    if (!error) socket_.connect(remote_, error);
    if (error) return Failure::of(error);
    local_ = socket_.local_endpoint(error);
    if (error) return Failure::of(error);
    localAddress_ = endpointText(local_);
    // Room for bursts at loopback speed; the kernel caps what it allows.
    socket_.set_option(asio::socket_base::receive_buffer_size(4 * 1024 * 1024), error);
    socket_.set_option(asio::socket_base::send_buffer_size(4 * 1024 * 1024), error);
    udp_ = UdpBatch(socket_.native_handle());

    ngtcp2_cid dcid;
    ngtcp2_cid scid;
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
    settings.max_stream_window = kMaxStreamWindow;
    settings.max_window = kMaxConnectionWindow;
    // BBR rather than ngtcp2's default CUBIC, which stops growing the window
    // at about three minimum RTTs of the best delivery rate seen; the minimum
    // comes from an idle moment, so on a busy host or behind the server's
    // batched acknowledgements an upload stays far below what either end
    // carries, and where it settles depends on the transfer's first moments.
    // BBR sizes the window from the delivery rate and still backs off on
    // loss and queueing.
    settings.cc_algo = NGTCP2_CC_ALGO_BBR2;

    ngtcp2_transport_params params;
    ngtcp2_transport_params_default(&params);
    params.initial_max_streams_bidi = options_.peerBidiStreams;
    params.initial_max_streams_uni = 0;
    params.initial_max_stream_data_bidi_local = kStreamWindow;
    params.initial_max_stream_data_bidi_remote = kStreamWindow;
    params.initial_max_stream_data_uni = kStreamWindow;
    params.initial_max_data = kConnectionWindow;
    params.max_idle_timeout = nanos(options_.idleTimeout);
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
    int rv = ngtcp2_conn_client_new(&conn_, &dcid, &scid, &path, NGTCP2_PROTO_VER_V1, &callbacks, &settings, &params,
                                    nullptr, this);
    if (rv != 0) return Failure::with(ProxyErrc::quic_failure, ngtcp2_strerror(rv));

    auto tls = makeClientSession(options_.alpn, &connRef_);
    if (!tls.session) return Failure::with(ProxyErrc::quic_failure, tls.error);
    session_ = tls.session;
    ngtcp2_conn_set_tls_native_handle(conn_, session_);
    // A keep-alive at the idle limit itself would race the idle close.
    keepAlive_ = nanos(std::min(options_.keepAlive, options_.idleTimeout / 2));
    ngtcp2_conn_set_keep_alive_timeout(conn_, keepAlive_);
    return {};
}

asio::awaitable<Failure> QuicConnection::handshake() {
    auto self = shared_from_this();
    Failure failure = setUp();
    if (failure.code) {
        fail(failure.code, failure.text);
        co_return failure;
    }
    awaitPackets();
    flush();
    handshakeSignal_.expires_after(options_.handshakeTimeout);
    co_await handshakeSignal_.async_wait(useTuple);
    if (handshakeDone_ && !dead_) co_return Failure{};
    if (!dead_) fail(make_error_code(ProxyErrc::handshake_timeout), "timeout: handshake did not complete in time");
    co_return terminalFailure();
}

Failure QuicConnection::terminalFailure() const {
    std::lock_guard lock(errorMutex_);
    return Failure{terminalError_, terminalText_};
}

boost::system::error_code QuicConnection::terminalError() const {
    std::lock_guard lock(errorMutex_);
    return terminalError_;
}

// A handler rather than a coroutine: a thousand connections each waking
// for a keep-alive's acknowledgement now and then should cost no more than
// the wake-up itself.
void QuicConnection::awaitPackets() {
    socket_.async_wait(asio::ip::udp::socket::wait_read,
                       [self = shared_from_this()](boost::system::error_code error) { self->onReadable(error); });
}

void QuicConnection::onReadable(boost::system::error_code error) {
    if (dead_) return;
    if (error) {
        fail(make_error_code(ProxyErrc::quic_failure), error.message());
        return;
    }
    try {
        readPackets();
        if (!dead_) unblockStreams();
        const ngtcp2_tstamp next = dead_ ? UINT64_MAX : ngtcp2_conn_get_expiry(conn_);
        if (!dead_ && handshakeDone_ && streams_.empty() && nothingToSend() && next > timestamp()) {
            // An acknowledgement of a keep-alive, most often: nothing to
            // answer now, only the next deadline to set.
            armTimer(next);
        } else if (!dead_) {
            // Acknowledgements leave before the readers take the bytes: the
            // peer's RTT estimate, and with it how far its congestion window
            // may grow, then counts the packets' processing, not the relays'
            // writes to their clients.
            flush();
        }
        // What the readers wrote on taking their bytes goes out with them.
        if (deliverReceived() && !dead_) flush();
    } catch (const std::exception& e) {
        log::brokenLine({}, std::string("quic receive crashed , err : ") + e.what() + " , ", "trace:");
        fail(make_error_code(ProxyErrc::quic_failure), e.what());
    }
    if (!dead_) awaitPackets();
}

void QuicConnection::readPackets() {
    // The thread's buffer, lent for this wake-up only: ngtcp2 keeps nothing
    // of a packet once it has read it.
    const auto buffer = ScratchBuffer::lend(ScratchBuffer::Kind::Receive, kPacketBuffer);
    for (std::size_t packets = 0; packets < kMaxPacketsPerWake && !dead_;) {
        const auto received = udp_.receive(asio::buffer(buffer.data(), buffer.size()));
        if (received.error == asio::error::would_block || received.error == asio::error::try_again) break;
        // An ICMP error (port unreachable) on the connected socket is not
        // the end: QUIC keeps trying until its own time-outs.
        if (received.error) {
            ++packets;
            continue;
        }
        packets += received.segment == 0 ? 1 : (received.bytes + received.segment - 1) / received.segment;
        ngtcp2_path path{{const_cast<sockaddr*>(local_.data()), static_cast<ngtcp2_socklen>(local_.size())},
                         {const_cast<sockaddr*>(remote_.data()), static_cast<ngtcp2_socklen>(remote_.size())},
                         nullptr};
        const ngtcp2_tstamp now = timestamp();
        for (std::size_t offset = 0; offset < received.bytes && !dead_; offset += received.segment) {
            const std::size_t size = std::min(received.segment, received.bytes - offset);
            ngtcp2_pkt_info info{};
            const int rv = ngtcp2_conn_read_pkt(conn_, &path, &info, buffer.data() + offset, size, now);
            if (rv != 0) {
                onReadError(rv);
                break;
            }
        }
        // An established connection without streams gets a packet now and
        // then (an acknowledgement of its keep-alive): the next wait's
        // registration with the reactor reports anything more at once, so it
        // need not read on until the socket says it is empty.
        if (handshakeDone_ && streams_.empty()) break;
    }
}

void QuicConnection::onReadError(int rv) {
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
    if (rv == NGTCP2_ERR_DROP_CONN) {
        fail(make_error_code(ProxyErrc::quic_failure), ngtcp2_strerror(rv));
        return;
    }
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
    if (!conn_ || ngtcp2_conn_is_in_closing_period(conn_) || ngtcp2_conn_is_in_draining_period(conn_)) return;
    ngtcp2_path_storage storage;
    ngtcp2_path_storage_zero(&storage);
    ngtcp2_pkt_info info{};
    std::vector<uint8_t> packet(ngtcp2_conn_get_max_tx_udp_payload_size(conn_));
    const auto written = ngtcp2_conn_write_connection_close(conn_, &storage.path, &info, packet.data(), packet.size(),
                                                            &closeError, timestamp());
    if (written > 0) {
        boost::system::error_code ignored;
        socket_.send(asio::buffer(packet.data(), static_cast<std::size_t>(written)), 0, ignored);
    }
}

void QuicConnection::fail(boost::system::error_code error, std::string text) {
    if (dead_) return;
    dead_ = true;
    {
        std::lock_guard lock(errorMutex_);
        terminalError_ = error;
        terminalText_ = std::move(text);
    }
    for (auto& [id, stream] : streams_) {
        if (!stream->readError) stream->readError = error;
        if (!stream->writeError) stream->writeError = error;
        stream->received.clear();
        stream->reader.complete(error, 0);
        stream->writer.complete(error, 0);
        stream->roomWaiter.complete(error, 0);
        dropSendData(*stream);
    }
    sendQueue_.clear();
    waitingForRoom_.clear();
    for (auto* waiter : openWaiters_) waiter->timer.cancel();
    if (datagramPending_) {
        datagramPending_ = false;
        datagramResult_ = error;
        datagramSignal_.cancel();
    }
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
    asio::dispatch(strand_, [self = shared_from_this(), applicationCode, reason = std::move(reason)] {
        self->closeOnStrand(applicationCode, reason);
    });
}

void QuicConnection::closeOnStrand(uint64_t applicationCode, const std::string& reason) {
    if (dead_) return;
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
    if (!closeWhenIdle_ || dead_ || streamsInUse_ > 0) return;
    if (streams_.empty()) {
        closeOnStrand(0, "");
        return;
    }
    lingerTimer_.expires_after(kIdleCloseLinger);
    lingerTimer_.async_wait([self = shared_from_this()](boost::system::error_code error) {
        if (!error) self->closeOnStrand(0, "");
    });
}

QuicConnection::Held QuicConnection::heldForTesting() {
    auto task = [](std::shared_ptr<QuicConnection> self) -> asio::awaitable<Held> {
        co_return Held{self->streams_.size(), self->blocks_.freeCount(), self->quietWake_.load() != UINT64_MAX};
    };
    return asio::co_spawn(strand_, task(shared_from_this()), asio::use_future).get();
}

void QuicConnection::armTimer(ngtcp2_tstamp expiry) {
    if (expiry == UINT64_MAX) return;
    if (quiet(expiry)) {
        // Nothing is due but a keep-alive or the idle limit: the loop's quiet
        // clock wakes the connection at the next tick of a grid that every
        // quiet connection shares, with all the others due then. A timer of
        // its own armed earlier may still fire; it finds nothing due.
        const uint64_t tick = std::max<uint64_t>(keepAlive_ / kQuietTickShare, 1);
        expiry = (expiry + tick - 1) / tick * tick;
        if (quietWake_.load(std::memory_order_relaxed) == expiry) return;
        quietWake_.store(expiry, std::memory_order_relaxed);
        if (!quietClock_) quietClock_ = &QuietClock::of(strand_.get_inner_executor());
        quietClock_->wakeAt(expiry, weak_from_this());
        return;
    }
    quietWake_.store(UINT64_MAX, std::memory_order_relaxed);
    // A timer already due no later than the new expiry stays: when it fires
    // early, onTimer finds nothing due and arms again. Re-arming on every
    // flush would cost a timer update per batch of packets.
    if (armedExpiry_ != UINT64_MAX && armedExpiry_ <= expiry) return;
    armedExpiry_ = expiry;
    // ngtcp2's timestamps count the steady clock's nanoseconds.
    timer_.expires_at(steady_clock::time_point(duration_cast<steady_clock::duration>(nanoseconds(expiry))));
    timer_.async_wait([self = shared_from_this(), expiry](boost::system::error_code error) {
        if (error || self->dead_ || self->armedExpiry_ != expiry) return;
        self->armedExpiry_ = UINT64_MAX;
        self->onTimer();
    });
}

bool QuicConnection::quiet(ngtcp2_tstamp expiry) const {
    // A handshake's timers are its own: its packets are not keep-alives.
    if (!handshakeDone_ || !streams_.empty() || !nothingToSend()) return false;
    if (expiry >= timestamp() + keepAlive_ / kQuietWakeShare) return true;
    // With no stream, what is in flight is a keep-alive: its loss is met at
    // the next tick (a peer that delays its acknowledgement as long as the
    // loss timer allows would otherwise race it and earn a probe).
    ngtcp2_conn_stat stat;
    ngtcp2_conn_get_conn_stat(conn_, &stat);
    return expiry == stat.loss_detection_timer;
}

void QuicConnection::quietTick(uint64_t tick) {
    // Most ticks a connection asked for and then moved from (its keep-alive
    // answered before the loss timer it had asked for) end here, without
    // a turn on its strand.
    if (quietWake_.load(std::memory_order_relaxed) != tick) return;
    asio::dispatch(strand_, [self = shared_from_this(), tick] {
        if (self->dead_ || self->quietWake_.load(std::memory_order_relaxed) != tick) return;
        self->quietWake_.store(UINT64_MAX, std::memory_order_relaxed);
        self->onTimer();
    });
}

void QuicConnection::onTimer() {
    if (expire(timestamp())) flush();
}

// Deadlines that have passed (a spent pacing deadline, most often) are met
// in this turn, before anything is written or a timer armed for them.
void QuicConnection::expireIfDue(ngtcp2_tstamp now) {
    if (ngtcp2_conn_get_expiry(conn_) <= now) expire(now);
}

bool QuicConnection::expire(ngtcp2_tstamp now) {
    const int rv = ngtcp2_conn_handle_expiry(conn_, now);
    if (rv == NGTCP2_ERR_IDLE_CLOSE) {
        fail(make_error_code(ProxyErrc::idle_timeout), "timeout: no recent network activity");
        return false;
    }
    if (rv == NGTCP2_ERR_HANDSHAKE_TIMEOUT) {
        fail(make_error_code(ProxyErrc::handshake_timeout), "timeout: handshake did not complete in time");
        return false;
    }
    if (rv != 0) {
        onWriteError(rv);
        return false;
    }
    return true;
}

bool QuicConnection::nothingToSend() const {
    return sendQueue_.empty() && !datagramPending_ && !runs_.holding();
}

// --- ngtcp2 callbacks of the connection ---------------------------------------

ngtcp2_conn* QuicConnection::getConn(ngtcp2_crypto_conn_ref* ref) {
    return static_cast<QuicConnection*>(ref->user_data)->conn_;
}

void QuicConnection::onRand(uint8_t* dest, std::size_t length, const ngtcp2_rand_ctx*) {
    (void)gnutls_rnd(GNUTLS_RND_RANDOM, dest, length);
}

int QuicConnection::onNewConnectionId(ngtcp2_conn*, ngtcp2_cid* cid, uint8_t* token, std::size_t length, void*) {
    if (gnutls_rnd(GNUTLS_RND_RANDOM, cid->data, length) != 0) return NGTCP2_ERR_CALLBACK_FAILURE;
    cid->datalen = length;
    if (gnutls_rnd(GNUTLS_RND_RANDOM, token, NGTCP2_STATELESS_RESET_TOKENLEN) != 0) {
        return NGTCP2_ERR_CALLBACK_FAILURE;
    }
    return 0;
}

int QuicConnection::onHandshakeCompleted(ngtcp2_conn*, void* user) {
    auto* self = static_cast<QuicConnection*>(user);
    self->handshakeDone_ = true;
    self->handshakeSignal_.cancel();
    return 0;
}

}  // namespace zantaro::core::proxy
