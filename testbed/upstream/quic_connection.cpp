/*
 * Serves one QUIC connection of an upstream test server over ngtcp2 and GnuTLS. accept builds the
 * TLS session and the ngtcp2 connection and binds its connection IDs with the server. handlePacket
 * feeds each datagram to ngtcp2, and flushAfterBatch starts new stream sessions and sends what is
 * due. ngtcp2 events reach the QuicStreamIo objects in streams_ through Callbacks, and a
 * credential datagram decides the login that each stream session waits for before its tunnel runs.
 * One flush packs stream data round robin into runs of equal-sized datagrams; scheduleFlush merges
 * requests into a single posted flush, and armTimer wakes the connection for ngtcp2 deadlines. The
 * phase goes from Open to Closing, while the close packet is repeated, and then to Gone, after
 * which handlePacket, the send calls and flush return early.
 */
#include "testbed/upstream/quic_connection.h"

#include "testbed/upstream/quic_server.h"
#include "testbed/upstream/quic_stream.h"
#include "testbed/upstream/tunnel_session.h"
#include "testbed/wire/socks5.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>

#include <gnutls/crypto.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include <cstring>
#include <utility>

namespace zantaro::testbed {

namespace asio = boost::asio;
using asio::ip::udp;

namespace {

// The TLS session requires this ALPN; sizeof Alpn - 1 leaves out the terminator wherever its
// length is used.
constexpr char Alpn[] = "prx";
// Limits the session to TLS 1.3, the listed AEAD ciphers and the listed key exchange groups.
// %DISABLE_TLS13_COMPAT_MODE turns off the compatibility mode's dummy ChangeCipherSpec, which QUIC
// does not allow.
constexpr char Priority[] =
    "NORMAL:-VERS-ALL:+VERS-TLS1.3:-CIPHER-ALL:+AES-128-GCM:+AES-256-GCM:+CHACHA20-POLY1305:+AES-128-CCM:"
    "-GROUP-ALL:+GROUP-X25519:+GROUP-SECP256R1:+GROUP-SECP384R1:+GROUP-SECP521R1:%DISABLE_TLS13_COMPAT_MODE";
// The per-stream flow-control window advertised to the client, 1 MiB; start lets ngtcp2 grow it up
// to four times this.
constexpr uint64_t StreamWindow = 1024 * 1024;
// The connection-wide window, 16 MiB, which settings.max_window likewise allows to grow to four
// times.
constexpr uint64_t ConnectionWindow = 16 * 1024 * 1024;
// Advertised to the client; once it passes with no traffic, expire counts an idle timeout and ends
// the connection.
constexpr ngtcp2_duration IdleTimeout = 30 * NGTCP2_SECONDS;
// Advertised unless refuseDatagrams is set; in that case start advertises 0, which tells the
// client not to send DATAGRAM frames.
constexpr uint64_t MaxDatagramFrame = 65535;
// At this cap a flush schedules another and stops, so other work on the executor runs between
// them.
constexpr int MaxPacketsPerFlush = 128;
// The most data pieces one stream hands ngtcp2 in a single write.
constexpr size_t MaxVectors = 16;

// ngtcp2 timestamps are in nanoseconds; the steady clock keeps them monotonic, which matches
// NGTCP2_SECONDS and the nanosecond timer durations.
ngtcp2_tstamp now() {
    return static_cast<ngtcp2_tstamp>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Turns connection ID bytes into a map key for the server; the length bounds the copy, so zero
// bytes inside the ID are kept.
std::string cidKey(const uint8_t* data, size_t length) {
    return std::string(reinterpret_cast<const char*>(data), length);
}

// Supplies connection IDs, stateless reset tokens and ngtcp2's other random needs from GnuTLS's
// random generator.
void randomBytes(uint8_t* out, size_t length) {
    gnutls_rnd(GNUTLS_RND_RANDOM, out, length);
}

// Views the endpoint's sockaddr without copying it, so the result is valid only while the endpoint
// lives; local_ and remote_ are members and outlive each use.
ngtcp2_addr addressOf(const udp::endpoint& endpoint) {
    return ngtcp2_addr{const_cast<ngtcp2_sockaddr*>(reinterpret_cast<const ngtcp2_sockaddr*>(endpoint.data())),
                       static_cast<ngtcp2_socklen>(endpoint.size())};
}

}  // namespace

// ngtcp2 and GnuTLS call back through plain functions; these forward to the connection.
struct QuicConnection::Callbacks {
    // userData is the this pointer that start passes to ngtcp2_conn_server_new.
    static QuicConnection& of(void* userData) { return *static_cast<QuicConnection*>(userData); }

    // GnuTLS holds &connRef_ as its session pointer, and ngtcp2's GnuTLS glue uses this to find
    // conn_.
    static ngtcp2_conn* connOf(ngtcp2_crypto_conn_ref* reference) {
        return static_cast<QuicConnection*>(reference->user_data)->conn_;
    }

    // Only "prx" is served: a ClientHello without it ends the handshake.
    static int checkAlpn(gnutls_session_t session, unsigned, unsigned, unsigned, const gnutls_datum_t*) {
        gnutls_datum_t chosen{};
        // The handshake also fails when no protocol was negotiated at all; this hook runs after
        // the ClientHello is processed.
        if (gnutls_alpn_get_selected_protocol(session, &chosen) != 0) return GNUTLS_E_NO_APPLICATION_PROTOCOL;
        if (chosen.size != sizeof Alpn - 1 || std::memcmp(chosen.data, Alpn, chosen.size) != 0) {
            return GNUTLS_E_NO_APPLICATION_PROTOCOL;
        }
        return 0;
    }

    static void rand(uint8_t* out, size_t length, const ngtcp2_rand_ctx*) { randomBytes(out, length); }

    // ngtcp2 asks for a spare connection ID of length bytes plus its reset token; binding it with
    // the server lets packets sent to that ID reach this connection.
    static int newConnectionId(ngtcp2_conn*, ngtcp2_cid* id, uint8_t* token, size_t length, void* userData) {
        randomBytes(id->data, length);
        id->datalen = length;
        randomBytes(token, NGTCP2_STATELESS_RESET_TOKENLEN);
        of(userData).bindConnectionId(*id);
        return 0;
    }

    // When ngtcp2 retires an ID, it leaves connectionIds_ and the server stops routing it here.
    static int removeConnectionId(ngtcp2_conn*, const ngtcp2_cid* id, void* userData) {
        of(userData).unbindConnectionId(*id);
        return 0;
    }

    static int handshakeCompleted(ngtcp2_conn*, void* userData) {
        ++of(userData).upstream_->counters.handshakes;
        return 0;
    }

    // Unidirectional streams are ignored; start allows the client none. Each stream holds only a
    // weak reference back, so open streams do not keep the connection alive.
    static int streamOpen(ngtcp2_conn*, int64_t streamId, void* userData) {
        if (!ngtcp2_is_bidi_stream(streamId)) return 0;
        auto& self = of(userData);
        auto stream = std::make_shared<QuicStreamIo>(self.weak_from_this(), streamId, self.executor_);
        self.streams_[streamId] = stream;
        ++self.upstream_->counters.streams;
        // Started once the batch of packets is read, never from inside ngtcp2.
        self.unstarted_.push_back(std::move(stream));
        return 0;
    }

    // Data for a stream no longer in streams_ is dropped and the connection goes on; the FIN flag
    // is passed on as end of input.
    static int streamData(ngtcp2_conn*, uint32_t flags, int64_t streamId, uint64_t, const uint8_t* data, size_t length,
                          void* userData, void*) {
        auto& self = of(userData);
        if (auto it = self.streams_.find(streamId); it != self.streams_.end()) {
            it->second->onData(std::span<const uint8_t>(data, length), (flags & NGTCP2_STREAM_DATA_FLAG_FIN) != 0);
        }
        return 0;
    }

    // ngtcp2 keeps pointers into stream buffers until the data is acknowledged, so each
    // acknowledged range is reported to its stream here.
    static int acked(ngtcp2_conn*, int64_t streamId, uint64_t offset, uint64_t length, void* userData, void*) {
        auto& self = of(userData);
        if (auto it = self.streams_.find(streamId); it != self.streams_.end()) it->second->onAcked(offset, length);
        return 0;
    }

    // The reset code is counted even when the stream has already left streams_.
    static int streamReset(ngtcp2_conn*, int64_t streamId, uint64_t, uint64_t code, void* userData, void*) {
        auto& self = of(userData);
        self.upstream_->counters.resetCodeReceived(code);
        if (auto it = self.streams_.find(streamId); it != self.streams_.end()) it->second->onPeerReset();
        return 0;
    }

    // The stream leaves streams_ after onClosed. For a client-opened bidirectional stream,
    // returnStreamCredit raises the client's stream limit by one; with it off, the client can open
    // only maxStreams streams over the whole connection.
    static int streamClose(ngtcp2_conn* conn, uint32_t, int64_t streamId, uint64_t, void* userData, void*) {
        auto& self = of(userData);
        if (auto it = self.streams_.find(streamId); it != self.streams_.end()) {
            it->second->onClosed();
            self.streams_.erase(it);
        }
        if (!ngtcp2_conn_is_local_stream(conn, streamId) && ngtcp2_is_bidi_stream(streamId) &&
            self.settings_.returnStreamCredit) {
            ngtcp2_conn_extend_max_streams_bidi(conn, 1);
        }
        return 0;
    }

    // The client raised a stream's window; queueing the stream lets flush retry one it dropped as
    // blocked.
    static int extendMaxStreamData(ngtcp2_conn*, int64_t streamId, uint64_t, void* userData, void*) {
        of(userData).queueSend(streamId);
        return 0;
    }

    // Every DATAGRAM frame is counted, but only one that arrives while the login is Pending and is
    // not dropped by the dropCredentialDatagram setting decides the login. A rejection sets
    // refusalDue_, so handlePacket applies the refusal after ngtcp2_conn_read_pkt returns rather
    // than inside this callback. notifyAll wakes every stream session waiting in awaitLogin.
    static int datagram(ngtcp2_conn*, uint32_t, const uint8_t* data, size_t length, void* userData) {
        auto& self = of(userData);
        auto& upstream = *self.upstream_;
        ++upstream.counters.datagrams;
        if (self.login_ != Login::Pending) return 0;
        if (upstream.faults.server(upstream.index).dropCredentialDatagram) return 0;
        auto login = wire::parseCredentialDatagram(std::span<const uint8_t>(data, length));
        // The username is counted whether or not the login is accepted.
        if (login) upstream.counters.login(login->username);
        if (login && upstream.acceptsLogin(login->username, login->password)) {
            self.login_ = Login::Accepted;
            ++upstream.counters.credentialsAccepted;
        } else {
            self.login_ = Login::Rejected;
            ++upstream.counters.credentialsRejected;
            self.refusalDue_ = true;
        }
        self.loginChanged_.notifyAll();
        return 0;
    }
};

// Copies this server's fault settings once, so later changes to them do not reach this connection.
// run_ is sized for the batch socket's largest run. connRef_ points back here before start creates
// the TLS session that uses it.
QuicConnection::QuicConnection(const std::shared_ptr<QuicServer>& server, const udp::endpoint& local,
                               const udp::endpoint& remote)
    : server_(server),
      upstream_(server->upstream()),
      executor_(server->executor()),
      settings_(upstream_->faults.server(upstream_->index)),
      local_(local),
      remote_(remote),
      loginChanged_(executor_),
      timer_(executor_),
      run_(net::UdpBatchSocket::kMaxRunBytes) {
    connRef_.get_conn = &Callbacks::connOf;
    connRef_.user_data = this;
}

// start runs only once a shared_ptr owns the connection, because binding IDs calls
// shared_from_this. On failure, terminate unbinds whichever IDs were already bound and the caller
// gets nullptr.
std::shared_ptr<QuicConnection> QuicConnection::accept(const std::shared_ptr<QuicServer>& server,
                                                       const ngtcp2_pkt_hd& header, const udp::endpoint& local,
                                                       const udp::endpoint& remote) {
    std::shared_ptr<QuicConnection> connection(new QuicConnection(server, local, remote));
    if (!connection->start(header)) {
        connection->terminate();
        return nullptr;
    }
    return connection;
}

// Returns false when the server is gone or any GnuTLS or ngtcp2 setup step fails; the destructor
// frees whatever was created up to that point.
bool QuicConnection::start(const ngtcp2_pkt_hd& header) {
    auto server = server_.lock();
    if (!server) return false;
    // Session tickets are not sent automatically, and no EndOfEarlyData message is expected, since
    // TLS over QUIC omits it.
    if (gnutls_init(&session_, GNUTLS_SERVER | GNUTLS_NO_AUTO_SEND_TICKET | GNUTLS_NO_END_OF_EARLY_DATA) != 0) {
        session_ = nullptr;
        return false;
    }
    gnutls_datum_t alpn{reinterpret_cast<unsigned char*>(const_cast<char*>(Alpn)), sizeof Alpn - 1};
    if (gnutls_priority_set_direct(session_, Priority, nullptr) != 0 ||
        ngtcp2_crypto_gnutls_configure_server_session(session_) != 0 ||
        gnutls_credentials_set(session_, GNUTLS_CRD_CERTIFICATE, server->credentials()) != 0 ||
        gnutls_alpn_set_protocols(session_, &alpn, 1, GNUTLS_ALPN_MANDATORY) != 0) {
        return false;
    }
    gnutls_handshake_set_hook_function(session_, GNUTLS_HANDSHAKE_CLIENT_HELLO, GNUTLS_HOOK_POST,
                                       &Callbacks::checkAlpn);
    // ngtcp2's GnuTLS glue reaches conn_ through this pointer and connOf.
    gnutls_session_set_ptr(session_, &connRef_);

    // The library's crypto callbacks handle packet protection and the handshake; the others
    // forward through Callbacks to this object.
    ngtcp2_callbacks callbacks{};
    callbacks.recv_client_initial = ngtcp2_crypto_recv_client_initial_cb;
    callbacks.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
    callbacks.handshake_completed = &Callbacks::handshakeCompleted;
    callbacks.encrypt = ngtcp2_crypto_encrypt_cb;
    callbacks.decrypt = ngtcp2_crypto_decrypt_cb;
    callbacks.hp_mask = ngtcp2_crypto_hp_mask_cb;
    callbacks.recv_stream_data = &Callbacks::streamData;
    callbacks.acked_stream_data_offset = &Callbacks::acked;
    callbacks.stream_open = &Callbacks::streamOpen;
    callbacks.stream_close = &Callbacks::streamClose;
    callbacks.rand = &Callbacks::rand;
    callbacks.get_new_connection_id = &Callbacks::newConnectionId;
    callbacks.remove_connection_id = &Callbacks::removeConnectionId;
    callbacks.update_key = ngtcp2_crypto_update_key_cb;
    callbacks.stream_reset = &Callbacks::streamReset;
    callbacks.extend_max_stream_data = &Callbacks::extendMaxStreamData;
    callbacks.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
    callbacks.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
    callbacks.recv_datagram = &Callbacks::datagram;
    callbacks.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
    callbacks.version_negotiation = ngtcp2_crypto_version_negotiation_cb;

    ngtcp2_settings settings;
    ngtcp2_settings_default(&settings);
    // Uses the same clock as every later timestamp passed to ngtcp2.
    settings.initial_ts = now();
    settings.max_window = 4 * ConnectionWindow;
    settings.max_stream_window = 4 * StreamWindow;
    // BBR rather than ngtcp2's default CUBIC. Its CUBIC stops growing the
    // window at about three minimum RTTs of the best delivery rate seen, and
    // the minimum comes from an idle moment: under load, on a busy host or
    // behind the client's batched acknowledgements, the RTT is several times
    // that and a bulk download stays far below what either end can carry.
    // BBR sizes the window from the delivery rate and the acknowledgements
    // that arrive in bursts, and still backs off on loss and queueing.
    settings.cc_algo = NGTCP2_CC_ALGO_BBR2;

    ngtcp2_transport_params params;
    ngtcp2_transport_params_default(&params);
    params.initial_max_stream_data_bidi_local = StreamWindow;
    params.initial_max_stream_data_bidi_remote = StreamWindow;
    params.initial_max_data = ConnectionWindow;
    // The stream limit comes from the fault settings, so a test can cap how many streams the
    // client opens; no unidirectional streams are allowed.
    params.initial_max_streams_bidi = settings_.maxStreams;
    params.initial_max_streams_uni = 0;
    params.max_idle_timeout = IdleTimeout;
    params.max_datagram_frame_size = settings_.refuseDatagrams ? 0 : MaxDatagramFrame;
    // Echoes the client's first destination ID, which a server must return in its transport
    // parameters.
    params.original_dcid = header.dcid;
    params.stateless_reset_token_present = 1;
    randomBytes(params.stateless_reset_token, sizeof params.stateless_reset_token);

    // The server's own ID, with the length QuicServer expects.
    ngtcp2_cid ownId;
    ownId.datalen = QuicServer::ConnectionIdLength;
    randomBytes(ownId.data, ownId.datalen);
    ngtcp2_path path{addressOf(local_), addressOf(remote_), nullptr};
    // header.scid becomes the ID this connection sends to, and this is the user data that
    // Callbacks::of reads back.
    if (ngtcp2_conn_server_new(&conn_, &header.scid, &ownId, &path, header.version, &callbacks, &settings, &params,
                               nullptr, this) != 0) {
        conn_ = nullptr;
        return false;
    }
    ngtcp2_conn_set_tls_native_handle(conn_, session_);
    // Both IDs route here: the client keeps using the destination it chose until it learns ownId.
    bindConnectionId(header.dcid);
    bindConnectionId(ownId);
    return true;
}

QuicConnection::~QuicConnection() {
    if (conn_) ngtcp2_conn_del(conn_);
    if (session_) gnutls_deinit(session_);
    // The streams' buffers outlive ngtcp2's references to them.
    streams_.clear();
}

// connectionIds_ records every bound key, so terminate can unbind them all.
void QuicConnection::bindConnectionId(const ngtcp2_cid& id) {
    std::string key = cidKey(id.data, id.datalen);
    connectionIds_.push_back(key);
    if (auto server = server_.lock()) server->bind(key, shared_from_this());
}

// std::erase removes every copy of the key from the list.
void QuicConnection::unbindConnectionId(const ngtcp2_cid& id) {
    std::string key = cidKey(id.data, id.datalen);
    std::erase(connectionIds_, key);
    if (auto server = server_.lock()) server->unbind(key);
}

// Returns true only for the first packet of a batch that leaves the connection open, so the caller
// learns once per batch that flushAfterBatch is due.
bool QuicConnection::handlePacket(std::span<const uint8_t> packet, const udp::endpoint& remote) {
    // Holds a reference, so the connection outlives anything that fail or the callbacks release.
    auto self = shared_from_this();
    // In the closing period, each late packet is answered with the stored close packet and nothing
    // is read.
    if (phase_ == Phase::Closing) {
        if (auto server = server_.lock()) server->send(closePacket_, remote_);
        return false;
    }
    if (phase_ != Phase::Open) return false;
    // The remote endpoint follows the latest packet, so a client whose address changed is answered
    // at its new one.
    remote_ = remote;
    ngtcp2_path path{addressOf(local_), addressOf(remote_), nullptr};
    ngtcp2_pkt_info info{};
    int result = ngtcp2_conn_read_pkt(conn_, &path, &info, packet.data(), packet.size(), now());
    if (result != 0) {
        fail(result);
        return false;
    }
    // A rejected login seen during the read is handled only now, outside ngtcp2's callbacks; a
    // close refusal leaves Open and ends the batch here.
    if (refusalDue_) {
        refusalDue_ = false;
        applyRefusal();
        if (phase_ != Phase::Open) return false;
    }
    // batchFlushDue_ stays set until flushAfterBatch runs; for example, three packets in one batch
    // return true, false and false.
    return !std::exchange(batchFlushDue_, true);
}

void QuicConnection::flushAfterBatch() {
    batchFlushDue_ = false;
    auto self = shared_from_this();
    // New streams' sessions start in this turn and read what came with them.
    auto unstarted = std::move(unstarted_);
    // The moved-from vector is cleared, so it is empty before new streams are pushed.
    unstarted_.clear();
    for (auto& stream : unstarted) asio::co_spawn(executor_, serveStream(self, std::move(stream)), asio::detached);
    // The acknowledgements leave now, before the sessions this batch woke
    // write its bytes to their destinations: the client's RTT samples, and
    // with them how far its congestion window may grow, then count the
    // packets' processing only. The sessions' answers follow in the flush
    // their writes ask for.
    flush();
}

// A wrong login: with the close refusal the connection goes at once; with
// the reset refusal each waiting and future stream is reset by its session.
void QuicConnection::applyRefusal() {
    // The ResetStreams kind does nothing here, because serveStream resets each stream as its
    // session sees the refusal.
    if (settings_.refusal.kind == LoginRefusal::Kind::CloseConnection) {
        closeWithApplicationError(settings_.refusal.code, settings_.refusal.reason);
    }
}

// Maps an ngtcp2 error to how the connection ends. Draining means the client closed, so its code
// is counted and nothing is sent. Drop, retry and idle close also end the connection silently. Any
// other error sends a CONNECTION_CLOSE first.
void QuicConnection::fail(int error) {
    if (error == NGTCP2_ERR_DRAINING) {
        ngtcp2_connection_close_error closeError;
        ngtcp2_conn_get_connection_close_error(conn_, &closeError);
        if (closeError.type == NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_APPLICATION) {
            upstream_->counters.closeCodeReceived(closeError.error_code);
        } else {
            ++upstream_->counters.connectionClosesReceived;
        }
        terminate();
        return;
    }
    if (error == NGTCP2_ERR_DROP_CONN || error == NGTCP2_ERR_RETRY || error == NGTCP2_ERR_IDLE_CLOSE) {
        terminate();
        return;
    }
    ngtcp2_connection_close_error closeError;
    // A handshake failure sends the TLS alert as the transport error; other errors send ngtcp2's
    // mapping of the library error.
    if (error == NGTCP2_ERR_CRYPTO) {
        ngtcp2_connection_close_error_set_transport_error_tls_alert(&closeError, ngtcp2_conn_get_tls_alert(conn_),
                                                                    nullptr, 0);
    } else {
        ngtcp2_connection_close_error_set_transport_error_liberr(&closeError, error, nullptr, 0);
    }
    writeClose(closeError);
}

// Counts a close only while the connection is Open; writeClose sends it.
void QuicConnection::closeWithApplicationError(uint64_t code, const std::string& reason) {
    if (phase_ != Phase::Open) return;
    auto self = shared_from_this();
    ngtcp2_connection_close_error closeError;
    ngtcp2_connection_close_error_set_application_error(&closeError, code,
                                                        reinterpret_cast<const uint8_t*>(reason.data()), reason.size());
    ++upstream_->counters.connectionClosesSent;
    writeClose(closeError);
}

// Writes the close packet once and keeps it, enters Closing, and ends the streams and login
// waiters. If ngtcp2 is already closing or draining, or cannot write the packet, the connection
// goes straight to Gone.
void QuicConnection::writeClose(const ngtcp2_connection_close_error& closeError) {
    if (phase_ != Phase::Open) return;
    if (ngtcp2_conn_is_in_closing_period(conn_) || ngtcp2_conn_is_in_draining_period(conn_)) {
        terminate();
        return;
    }
    ngtcp2_path_storage storage;
    ngtcp2_path_storage_zero(&storage);
    ngtcp2_pkt_info info{};
    auto written = ngtcp2_conn_write_connection_close(conn_, &storage.path, &info, packet_.data(), packet_.size(),
                                                      &closeError, now());
    if (written <= 0) {
        terminate();
        return;
    }
    closePacket_.assign(packet_.begin(), packet_.begin() + written);
    if (auto server = server_.lock()) server->send(closePacket_, remote_);
    phase_ = Phase::Closing;
    for (auto& [id, stream] : streams_) stream->onClosed();
    loginChanged_.notifyAll();
    // Stay a while to answer late packets with the close again, then go.
    timer_.expires_after(std::chrono::nanoseconds(3 * ngtcp2_conn_get_pto(conn_)));
    timer_.async_wait([weak = weak_from_this()](boost::system::error_code error) {
        if (error) return;
        if (auto self = weak.lock()) self->terminate();
    });
}

// The first call cancels the timer, closes every stream, wakes the login waiters and unbinds every
// recorded ID; later calls return at once. The ngtcp2 and GnuTLS objects stay until the
// destructor.
void QuicConnection::terminate() {
    if (phase_ == Phase::Gone) return;
    phase_ = Phase::Gone;
    timer_.cancel();
    for (auto& [id, stream] : streams_) stream->onClosed();
    loginChanged_.notifyAll();
    auto ids = std::move(connectionIds_);
    connectionIds_.clear();
    if (auto server = server_.lock()) {
        for (const auto& id : ids) server->unbind(id);
    }
}

// Iterates a copy, so streams_ may change while the resets run.
void QuicConnection::resetAllStreams(uint64_t code) {
    auto self = shared_from_this();
    auto streams = streams_;
    for (auto& [id, stream] : streams) stream->reset(code);
}

// queued_ keeps each stream in sendQueue_ at most once; repeated calls only schedule the flush.
void QuicConnection::queueSend(int64_t streamId) {
    if (phase_ != Phase::Open) return;
    if (queued_.insert(streamId).second) sendQueue_.push_back(streamId);
    scheduleFlush();
}

// Grows both the stream's and the connection's receive windows by length bytes; the scheduled
// flush lets ngtcp2 send the new limits.
void QuicConnection::returnCredit(int64_t streamId, size_t length) {
    if (phase_ != Phase::Open) return;
    ngtcp2_conn_extend_max_stream_offset(conn_, streamId, length);
    ngtcp2_conn_extend_max_offset(conn_, length);
    scheduleFlush();
}

// Counts a reset only when ngtcp2 accepted the shutdown.
void QuicConnection::resetStream(int64_t streamId, uint64_t code) {
    if (phase_ != Phase::Open) return;
    if (ngtcp2_conn_shutdown_stream(conn_, streamId, code) == 0) ++upstream_->counters.streamResetsSent;
    scheduleFlush();
}

void QuicConnection::stopReading(int64_t streamId, uint64_t code) {
    if (phase_ != Phase::Open) return;
    ngtcp2_conn_shutdown_stream_read(conn_, streamId, code);
    scheduleFlush();
}

// At most one posted flush is pending at a time; it holds only a weak reference, so a connection
// freed before it runs is skipped.
void QuicConnection::scheduleFlush() {
    if (flushScheduled_ || phase_ != Phase::Open) return;
    flushScheduled_ = true;
    asio::post(executor_, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->flush();
    });
}

// Writes everything ngtcp2 will send now, such as stream data from sendQueue_, acknowledgements
// and control frames. It groups the packets into runs of equal-sized datagrams and hands each run
// to the server in one send.
void QuicConnection::flush() {
    flushScheduled_ = false;
    if (phase_ != Phase::Open) return;
    auto self = shared_from_this();
    auto server = server_.lock();
    if (!server) return;
    // A deadline already passed (a spent pacing deadline, most often) is met
    // now rather than by a timer that would fire at once.
    ngtcp2_tstamp timestamp = now();
    // expire can end the connection, and then nothing is written.
    if (ngtcp2_conn_get_expiry(conn_) <= timestamp && !expire(timestamp)) return;
    ngtcp2_path_storage storage;
    ngtcp2_path_storage_zero(&storage);
    ngtcp2_pkt_info info{};
    // Room for the largest packet the connection may send, not only the
    // path's proven size: ngtcp2 keeps ordinary packets to the proven size
    // itself, and its path MTU probes need the larger room. Without it the
    // path stays at 1200 bytes and a bulk download costs a sixth more packets.
    const size_t maxPayload = std::min(packet_.size(), ngtcp2_conn_get_max_tx_udp_payload_size(conn_));
    // A run holds at most kMaxRunSegments full packets and never more than run_; for example, if
    // kMaxRunSegments were 10 and maxPayload 1400, a run would stop at 14000 bytes.
    const size_t runLimit = std::min(net::UdpBatchSocket::kMaxRunSegments * maxPayload, run_.size());
    std::array<ngtcp2_vec, MaxVectors> vectors;

    // The run so far: packets of `segment` bytes each, back to back.
    size_t used = 0;
    size_t segment = 0;
    auto sendRun = [&] {
        if (used > 0) server->send(std::span<const uint8_t>(run_.data(), used), segment, remote_);
        used = 0;
        segment = 0;
    };

    // Each pass writes at most one packet; a pass with no stream still lets ngtcp2 write
    // acknowledgements and control frames.
    for (int packets = 0;;) {
        QuicStreamIo* stream = nullptr;
        int64_t streamId = -1;
        size_t count = 0;
        bool fin = false;
        // Entries whose stream has closed or has nothing to send are dropped from the front until
        // a sender is found.
        while (!sendQueue_.empty()) {
            auto it = streams_.find(sendQueue_.front());
            if (it == streams_.end() || !it->second->wantsToSend()) {
                queued_.erase(sendQueue_.front());
                sendQueue_.pop_front();
                continue;
            }
            stream = it->second.get();
            streamId = it->first;
            // collect fills up to MaxVectors pieces and reports whether they end the stream.
            count = stream->collect(vectors.data(), vectors.size(), fin);
            break;
        }
        // WRITE_MORE lets ngtcp2 report room left in the packet with NGTCP2_ERR_WRITE_MORE instead
        // of finishing it, so more frames can join.
        uint32_t flags = NGTCP2_WRITE_STREAM_FLAG_MORE | (fin ? NGTCP2_WRITE_STREAM_FLAG_FIN : 0);
        ngtcp2_ssize accepted = -1;
        // Each packet is written right after the run's earlier ones, so a run needs no copying.
        uint8_t* at = run_.data() + used;
        auto written = ngtcp2_conn_writev_stream(conn_, &storage.path, &info, at, maxPayload, &accepted, flags,
                                                 streamId, vectors.data(), count, timestamp);
        // Round robin: a stream that packed a frame goes behind the others,
        // or leaves the queue once it has nothing more to send.
        auto dequeueIfDone = [&] {
            if (!stream) return;
            sendQueue_.pop_front();
            if (stream->wantsToSend()) {
                sendQueue_.push_back(streamId);
            } else {
                queued_.erase(streamId);
            }
        };
        if (written < 0) {
            // The packet still has room: the data taken is recorded, and the loop adds the next
            // stream's frame to the same packet.
            if (written == NGTCP2_ERR_WRITE_MORE && stream) {
                stream->sent(accepted, fin);
                dequeueIfDone();
                continue;
            }
            if ((written == NGTCP2_ERR_STREAM_DATA_BLOCKED || written == NGTCP2_ERR_STREAM_SHUT_WR) && stream) {
                // Blocked streams come back with the client's next MAX_STREAM_DATA.
                if (written == NGTCP2_ERR_STREAM_SHUT_WR) stream->onWriteShut();
                queued_.erase(streamId);
                sendQueue_.pop_front();
                continue;
            }
            // Packets already in the run go out before fail writes its close.
            sendRun();
            fail(static_cast<int>(written));
            return;
        }
        if (stream) {
            stream->sent(accepted, fin);
            dequeueIfDone();
        }
        // Zero means ngtcp2 has nothing more to send now, for example while congestion control or
        // pacing holds it back.
        if (written == 0) break;
        const auto size = static_cast<size_t>(written);
        if (segment != 0 && size > segment) {
            // Only the last datagram of a run may be shorter: this one starts a new run.
            const size_t previous = used;
            sendRun();
            // The new packet was written after the old run, so it moves to the start of run_ as
            // the first packet of the next run.
            std::memmove(run_.data(), run_.data() + previous, size);
        }
        if (segment == 0) segment = size;
        used += size;
        ++packets;
        // A short packet ends its run, and so does a run that has no room for another full packet.
        // For example, with a segment of 1200, packets of 1200, 1200 and 900 bytes go out as one
        // run of 3300 bytes.
        if (size < segment || used + maxPayload > runLimit) sendRun();
        if (packets >= MaxPacketsPerFlush) {
            // The rest waits for a posted flush.
            scheduleFlush();
            break;
        }
    }
    sendRun();
    // Read before update_pkt_tx_time records this flush for pacing, which can move the expiry to
    // the next send slot.
    const ngtcp2_tstamp unpaced = ngtcp2_conn_get_expiry(conn_);
    ngtcp2_conn_update_pkt_tx_time(conn_, timestamp);
    // Pacing only spaces packets out: with nothing left to send, its
    // deadline is no reason to wake up.
    armTimer(sendQueue_.empty() ? unpaced : ngtcp2_conn_get_expiry(conn_));
}

void QuicConnection::armTimer(ngtcp2_tstamp expiry) {
    if (phase_ != Phase::Open) return;
    // A timer already due no later than this stays: firing early finds
    // nothing to do and arms again. Re-arming after every flush would cost a
    // timer update per batch of packets.
    if (armedExpiry_ != UINT64_MAX && armedExpiry_ <= expiry) return;
    // UINT64_MAX means ngtcp2 has no deadline, so no timer is armed.
    if (expiry == UINT64_MAX) return;
    // armedExpiry_ names the pending wait; the handler of a replaced wait finds a different value
    // and does nothing.
    armedExpiry_ = expiry;
    ngtcp2_tstamp current = now();
    timer_.expires_after(std::chrono::nanoseconds(expiry > current ? expiry - current : 0));
    timer_.async_wait([weak = weak_from_this(), expiry](boost::system::error_code error) {
        if (error) return;
        auto self = weak.lock();
        if (!self || self->armedExpiry_ != expiry) return;
        self->armedExpiry_ = UINT64_MAX;
        self->onTimer();
    });
}

// After a successful expire, the flush sends what the deadline produced and arms the next timer.
void QuicConnection::onTimer() {
    if (phase_ != Phase::Open) return;
    auto self = shared_from_this();
    if (expire(now())) flush();
}

// Returns false once the connection has ended: an idle timeout is counted and ends it silently,
// and other errors go through fail.
bool QuicConnection::expire(ngtcp2_tstamp timestamp) {
    int result = ngtcp2_conn_handle_expiry(conn_, timestamp);
    if (result == NGTCP2_ERR_IDLE_CLOSE) {
        ++upstream_->counters.idleTimeouts;
        terminate();
        return false;
    }
    if (result != 0) {
        fail(result);
        return false;
    }
    return true;
}

// The condition is checked before each wait, since a notify with nobody waiting is not kept; the
// loop ends when the login or the phase changes. It returns false on a passed deadline, a
// rejection, or a phase other than Open.
asio::awaitable<bool> QuicConnection::awaitLogin(std::chrono::steady_clock::time_point deadline) {
    while (login_ == Login::Pending && phase_ == Phase::Open) {
        bool woken = co_await loginChanged_.waitUntil(deadline);
        if (!woken) break;
    }
    co_return login_ == Login::Accepted&& phase_ == Phase::Open;
}

// Each stream session waits at most credentialWait for the login; for example, with a
// credentialWait of 2 s, a stream opened at t = 5 s waits until t = 7 s. A refused stream is
// reset, or the whole connection is closed, as the settings say; nothing is done once the
// connection has left Open.
asio::awaitable<void> QuicConnection::serveStream(std::shared_ptr<QuicConnection> self,
                                                  std::shared_ptr<QuicStreamIo> stream) {
    auto deadline = std::chrono::steady_clock::now() + self->settings_.credentialWait;
    bool allowed = co_await self->awaitLogin(deadline);
    if (!allowed) {
        if (self->phase_ == Phase::Open) {
            if (self->settings_.refusal.kind == LoginRefusal::Kind::ResetStreams) {
                stream->reset(self->settings_.refusal.code);
            } else {
                self->closeWithApplicationError(self->settings_.refusal.code, self->settings_.refusal.reason);
            }
        }
        co_return;
    }
    auto upstream = self->upstream_;
    // The session must not keep the connection alive: it ends with it.
    self.reset();
    co_await serveTunnel(stream, upstream, {});
}

}  // namespace zantaro::testbed
