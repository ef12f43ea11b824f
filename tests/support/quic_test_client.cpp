/*
 * A test-only QUIC client that dials one server over a connected UDP socket, with GnuTLS doing the
 * TLS 1.3 handshake through ngtcp2's crypto helpers. `connect` must come first: it builds the
 * socket, the GnuTLS session and the ngtcp2 connection, then pumps until the handshake completes.
 * Every later call runs the same loop on the calling thread through `pumpUntil`: `flush` packs
 * queued stream data into packets, `poll` waits on the socket, `readPackets` feeds what arrived to
 * ngtcp2, and `handleExpiry` fires its timers. ngtcp2 reports back through the static `Callbacks`,
 * which fill the per-stream records in `streams_` that the read and wait calls inspect. `closed_`
 * is shared by all of these: once set, nothing more is sent and every pump returns at once.
 */
#include "support/quic_test_client.h"

#include <gnutls/crypto.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <stdexcept>
#include <utility>

namespace zantaro::test {
namespace {

// GnuTLS priority string that keeps the session to TLS 1.3 with only the listed AEAD ciphers and
// key-exchange groups.
constexpr char Priority[] =
    "NORMAL:-VERS-ALL:+VERS-TLS1.3:-CIPHER-ALL:+AES-128-GCM:+AES-256-GCM:+CHACHA20-POLY1305:+AES-128-CCM:"
    "-GROUP-ALL:+GROUP-X25519:+GROUP-SECP256R1:+GROUP-SECP384R1:%DISABLE_TLS13_COMPAT_MODE";
// Each outgoing packet is built in a buffer of this many bytes, so no UDP payload this client
// sends is larger.
constexpr size_t PacketSize = 1500;

// Nanoseconds on the steady clock, the unit ngtcp2 timestamps use; every timestamp given to ngtcp2
// must come from here so expiry times compare correctly with `now()`.
ngtcp2_tstamp now() {
    return static_cast<ngtcp2_tstamp>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Random bytes for connection IDs, reset tokens and ngtcp2's own needs, taken from GnuTLS's
// generator.
void randomBytes(uint8_t* out, size_t length) {
    gnutls_rnd(GNUTLS_RND_RANDOM, out, length);
}

}  // namespace

// Static functions handed to ngtcp2 as C callbacks; `userData` is the client passed to
// `ngtcp2_conn_client_new`.
struct QuicTestClient::Callbacks {
    static QuicTestClient& of(void* userData) { return *static_cast<QuicTestClient*>(userData); }

    // ngtcp2's GnuTLS glue finds the connection through the session pointer, which `connect` sets
    // to `connRef_`; `conn_` is read at call time, so it works although the connection is created
    // after the session.
    static ngtcp2_conn* connOf(ngtcp2_crypto_conn_ref* reference) {
        return static_cast<QuicTestClient*>(reference->user_data)->conn_;
    }

    static void rand(uint8_t* out, size_t length, const ngtcp2_rand_ctx*) { randomBytes(out, length); }

    // Fills a new connection ID of the asked length and its stateless reset token with random
    // bytes.
    static int newConnectionId(ngtcp2_conn*, ngtcp2_cid* id, uint8_t* token, size_t length, void*) {
        randomBytes(id->data, length);
        id->datalen = length;
        randomBytes(token, NGTCP2_STATELESS_RESET_TOKENLEN);
        return 0;
    }

    static int handshakeCompleted(ngtcp2_conn*, void* userData) {
        of(userData).handshakeCompleted_ = true;
        return 0;
    }

    // Appends the bytes to the stream's unread text and marks FIN. The data counts as consumed at
    // once, so both flow-control windows are widened by `length`; without that the server would
    // stall after the initial 1 MiB per stream or 16 MiB per connection set in `connect`.
    static int streamData(ngtcp2_conn* conn, uint32_t flags, int64_t id, uint64_t, const uint8_t* data, size_t length,
                          void* userData, void*) {
        auto& stream = of(userData).streams_[id];
        stream.inbound.append(reinterpret_cast<const char*>(data), length);
        if (flags & NGTCP2_STREAM_DATA_FLAG_FIN) stream.fin = true;
        ngtcp2_conn_extend_max_stream_offset(conn, id, length);
        ngtcp2_conn_extend_max_offset(conn, length);
        return 0;
    }

    // `operator[]` creates the record when the stream was never seen here, so a reset on an
    // unknown stream is still kept.
    static int streamReset(ngtcp2_conn*, int64_t id, uint64_t, uint64_t code, void* userData, void*) {
        of(userData).streams_[id].resetCode = code;
        return 0;
    }

    static int streamClose(ngtcp2_conn*, uint32_t, int64_t id, uint64_t, void* userData, void*) {
        of(userData).streams_[id].closed = true;
        return 0;
    }
};

// `connRef_` is ready before `connect` hands it to GnuTLS.
QuicTestClient::QuicTestClient(QuicClientOptions options) : options_(std::move(options)) {
    connRef_.get_conn = &Callbacks::connOf;
    connRef_.user_data = this;
}

// The connection goes first, as it holds the GnuTLS session as its native handle; each part is
// freed only if `connect` got as far as making it.
QuicTestClient::~QuicTestClient() {
    if (conn_) ngtcp2_conn_del(conn_);
    if (session_) gnutls_deinit(session_);
    if (credentials_) gnutls_certificate_free_credentials(credentials_);
    if (fd_ >= 0) ::close(fd_);
}

// Only numeric IPv4 or IPv6 addresses are accepted; any other host throws `std::invalid_argument`.
bool QuicTestClient::connect(const std::string& host, uint16_t port, Duration timeout) {
    auto* remote4 = reinterpret_cast<sockaddr_in*>(&remote_);
    auto* remote6 = reinterpret_cast<sockaddr_in6*>(&remote_);
    if (::inet_pton(AF_INET, host.c_str(), &remote4->sin_addr) == 1) {
        remote4->sin_family = AF_INET;
        remote4->sin_port = htons(port);
        remoteLength_ = sizeof(sockaddr_in);
    } else if (::inet_pton(AF_INET6, host.c_str(), &remote6->sin6_addr) == 1) {
        remote6->sin6_family = AF_INET6;
        remote6->sin6_port = htons(port);
        remoteLength_ = sizeof(sockaddr_in6);
    } else {
        throw std::invalid_argument("QuicTestClient dials IP literals only");
    }
    // The socket is connected, so later sends need no address, and non-blocking, so `readPackets`
    // can drain it until `recvfrom` fails.
    fd_ = ::socket(remote_.ss_family, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&remote_), remoteLength_) != 0) return false;
    // The local address the kernel picked is part of the ngtcp2 path for every packet.
    localLength_ = sizeof local_;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local_), &localLength_);

    gnutls_certificate_allocate_credentials(&credentials_);
    gnutls_init(&session_, GNUTLS_CLIENT | GNUTLS_NO_END_OF_EARLY_DATA);
    gnutls_priority_set_direct(session_, Priority, nullptr);
    ngtcp2_crypto_gnutls_configure_client_session(session_);
    gnutls_session_set_ptr(session_, &connRef_);
    gnutls_credentials_set(session_, GNUTLS_CRD_CERTIFICATE, credentials_);
    gnutls_datum_t alpn{reinterpret_cast<unsigned char*>(options_.alpn.data()),
                        static_cast<unsigned>(options_.alpn.size())};
    gnutls_alpn_set_protocols(session_, &alpn, 1, GNUTLS_ALPN_MANDATORY);
    gnutls_server_name_set(session_, GNUTLS_NAME_DNS, "localhost", 9);

    ngtcp2_callbacks callbacks{};
    callbacks.client_initial = ngtcp2_crypto_client_initial_cb;
    callbacks.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
    callbacks.encrypt = ngtcp2_crypto_encrypt_cb;
    callbacks.decrypt = ngtcp2_crypto_decrypt_cb;
    callbacks.hp_mask = ngtcp2_crypto_hp_mask_cb;
    callbacks.recv_retry = ngtcp2_crypto_recv_retry_cb;
    callbacks.rand = &Callbacks::rand;
    callbacks.get_new_connection_id = &Callbacks::newConnectionId;
    callbacks.update_key = ngtcp2_crypto_update_key_cb;
    callbacks.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
    callbacks.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
    callbacks.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
    callbacks.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
    callbacks.handshake_completed = &Callbacks::handshakeCompleted;
    callbacks.recv_stream_data = &Callbacks::streamData;
    callbacks.stream_reset = &Callbacks::streamReset;
    callbacks.stream_close = &Callbacks::streamClose;

    ngtcp2_settings settings;
    ngtcp2_settings_default(&settings);
    settings.initial_ts = now();
    ngtcp2_transport_params params;
    ngtcp2_transport_params_default(&params);
    // The server may open no streams of either kind toward this client; only the client opens
    // streams.
    params.initial_max_streams_bidi = 0;
    params.initial_max_streams_uni = 0;
    params.initial_max_stream_data_bidi_local = 1024 * 1024;
    params.initial_max_data = 16 * 1024 * 1024;
    // Milliseconds times NGTCP2_MILLISECONDS gives nanoseconds: the default 5000 ms becomes
    // 5,000,000,000.
    params.max_idle_timeout = static_cast<ngtcp2_duration>(options_.idleTimeout.count()) * NGTCP2_MILLISECONDS;
    // A nonzero maximum advertises DATAGRAM support to the server; zero leaves it off.
    params.max_datagram_frame_size = options_.datagrams ? 65535 : 0;

    // The first destination ID is random and 18 bytes long; the source ID is 8 random bytes.
    ngtcp2_cid destination;
    destination.datalen = 18;
    randomBytes(destination.data, destination.datalen);
    ngtcp2_cid source;
    source.datalen = 8;
    randomBytes(source.data, source.datalen);
    ngtcp2_path path{{reinterpret_cast<sockaddr*>(&local_), localLength_},
                     {reinterpret_cast<sockaddr*>(&remote_), remoteLength_},
                     nullptr};
    // On failure `conn_` is cleared so the destructor and the `conn_` checks elsewhere leave it
    // alone.
    if (ngtcp2_conn_client_new(&conn_, &destination, &source, &path, NGTCP2_PROTO_VER_V1, &callbacks, &settings,
                               &params, nullptr, this) != 0) {
        conn_ = nullptr;
        return false;
    }
    ngtcp2_conn_set_tls_native_handle(conn_, session_);
    // The handshake itself runs inside the pump; false when it did not complete within `timeout`
    // or the connection closed first.
    return pumpUntil([this] { return handshakeCompleted_; }, timeout);
}

std::string QuicTestClient::negotiatedAlpn() const {
    gnutls_datum_t chosen{};
    if (!session_ || gnutls_alpn_get_selected_protocol(session_, &chosen) != 0) return {};
    return std::string(reinterpret_cast<const char*>(chosen.data), chosen.size);
}

bool QuicTestClient::peerAcceptsDatagrams() const {
    const auto* params = conn_ ? ngtcp2_conn_get_remote_transport_params(conn_) : nullptr;
    return params && params->max_datagram_frame_size > 0;
}

uint64_t QuicTestClient::peerMaxStreamsBidi() const {
    const auto* params = conn_ ? ngtcp2_conn_get_remote_transport_params(conn_) : nullptr;
    return params ? params->initial_max_streams_bidi : 0;
}

// ngtcp2 may write a packet without taking the datagram (`accepted` stays 0); the loop sends what
// was written, pumps 5 ms so acknowledgements and timers can move, and tries again for up to 2
// seconds.
bool QuicTestClient::sendDatagram(std::span<const uint8_t> payload) {
    if (!conn_ || closed_) return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < deadline) {
        std::array<uint8_t, PacketSize> packet;
        ngtcp2_path_storage storage;
        ngtcp2_path_storage_zero(&storage);
        ngtcp2_pkt_info info{};
        ngtcp2_vec vector{const_cast<uint8_t*>(payload.data()), payload.size()};
        int accepted = 0;
        auto written = ngtcp2_conn_writev_datagram(conn_, &storage.path, &info, packet.data(), packet.size(), &accepted,
                                                   NGTCP2_WRITE_DATAGRAM_FLAG_NONE, 0, &vector, 1, now());
        if (written < 0) return false;
        if (written > 0) ::send(fd_, packet.data(), static_cast<size_t>(written), 0);
        if (accepted) return true;
        pump(Duration(5));
    }
    return false;
}

std::optional<int64_t> QuicTestClient::openStream(Duration timeout) {
    // Waits until the server grants a bidirectional stream; none when the connection closes or the
    // wait times out first.
    if (!pumpUntil([this] { return closed_ || ngtcp2_conn_get_streams_bidi_left(conn_) > 0; }, timeout) || closed_) {
        return std::nullopt;
    }
    int64_t id = -1;
    if (ngtcp2_conn_open_bidi_stream(conn_, &id, nullptr) != 0) return std::nullopt;
    // Creates the stream's record up front; `sendOrder_` then makes `flush` serve streams in the
    // order they were opened.
    streams_[id];
    sendOrder_.push_back(id);
    return id;
}

// The bytes are copied as one new chunk; what `flush` cannot send now stays queued and goes out in
// later pumps. Empty `bytes` with `fin` only queues the FIN.
void QuicTestClient::write(int64_t stream, std::span<const uint8_t> bytes, bool fin) {
    auto& state = streams_[stream];
    if (!bytes.empty()) state.outbound.emplace_back(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (fin) state.finQueued = true;
    flush();
}

void QuicTestClient::write(int64_t stream, const std::string& bytes, bool fin) {
    write(stream, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), fin);
}

// When the stream ends, resets or closes with fewer than `count` bytes, nothing is taken and the
// bytes stay readable through `available`.
std::optional<std::string> QuicTestClient::read(int64_t stream, size_t count, Duration timeout) {
    auto& state = streams_[stream];
    pumpUntil([&] { return state.inbound.size() >= count || state.fin || state.resetCode || closed_; }, timeout);
    if (state.inbound.size() < count) return std::nullopt;
    std::string out = state.inbound.substr(0, count);
    state.inbound.erase(0, count);
    return out;
}

// Returns only when the FIN arrived, then empties the stream's unread text; a reset or time-out
// leaves it in place.
std::optional<std::string> QuicTestClient::readToEnd(int64_t stream, Duration timeout) {
    auto& state = streams_[stream];
    pumpUntil([&] { return state.fin || state.resetCode || closed_; }, timeout);
    if (!state.fin) return std::nullopt;
    return std::exchange(state.inbound, {});
}

// Uses `find`, not `operator[]`, so asking about an unknown stream creates no record.
std::string QuicTestClient::available(int64_t stream) const {
    auto it = streams_.find(stream);
    return it == streams_.end() ? std::string{} : it->second.inbound;
}

bool QuicTestClient::finReceived(int64_t stream) const {
    auto it = streams_.find(stream);
    return it != streams_.end() && it->second.fin;
}

// None when the connection closed or time ran out before a RESET_STREAM arrived.
std::optional<uint64_t> QuicTestClient::waitForReset(int64_t stream, Duration timeout) {
    auto& state = streams_[stream];
    pumpUntil([&] { return state.resetCode.has_value() || closed_; }, timeout);
    return state.resetCode;
}

// Shuts both directions of the stream with `code`, and the flush sends the resulting frames at
// once.
void QuicTestClient::resetStream(int64_t stream, uint64_t code) {
    ngtcp2_conn_shutdown_stream(conn_, stream, code);
    flush();
}

// `peerClose_` is set only by `recordClose`, so a connection that ended another way (idle, local
// close, other errors) yields none.
std::optional<QuicClose> QuicTestClient::waitForClose(Duration timeout) {
    pumpUntil([this] { return peerClose_.has_value() || closed_; }, timeout);
    return peerClose_;
}

// Returns `idleClosed_`, which only `handleExpiry` sets, not just whether the connection ended.
bool QuicTestClient::waitForIdleClose(Duration timeout) {
    pumpUntil([this] { return closed_; }, timeout);
    return idleClosed_;
}

// Sends one CONNECTION_CLOSE packet without waiting for any reply; setting `closed_` stops all
// later sending and makes every pump return at once.
void QuicTestClient::close(uint64_t applicationCode, const std::string& reason) {
    if (!conn_ || closed_) return;
    std::array<uint8_t, PacketSize> packet;
    ngtcp2_path_storage storage;
    ngtcp2_path_storage_zero(&storage);
    ngtcp2_pkt_info info{};
    ngtcp2_connection_close_error error;
    ngtcp2_connection_close_error_set_application_error(&error, applicationCode,
                                                        reinterpret_cast<const uint8_t*>(reason.data()), reason.size());
    auto written =
        ngtcp2_conn_write_connection_close(conn_, &storage.path, &info, packet.data(), packet.size(), &error, now());
    if (written > 0) ::send(fd_, packet.data(), static_cast<size_t>(written), 0);
    closed_ = true;
}

void QuicTestClient::pump(Duration duration) {
    pumpUntil([] { return false; }, duration);
}

// Each round checks the condition, sends what is queued, waits on the socket until the deadline or
// ngtcp2's next timer, whichever is sooner, reads what came and fires due timers. The result is
// the condition's value when it returns.
bool QuicTestClient::pumpUntil(const std::function<bool()>& condition, Duration timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition()) return true;
        // A closed connection sends and receives nothing more, so waiting longer cannot change the
        // answer.
        if (closed_ || !conn_) return condition();
        flush();
        auto current = std::chrono::steady_clock::now();
        if (current >= deadline) return condition();
        auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - current);
        ngtcp2_tstamp expiry = ngtcp2_conn_get_expiry(conn_);
        ngtcp2_tstamp stamp = now();
        if (expiry != UINT64_MAX) {
            // UINT64_MAX means ngtcp2 has no timer set; a timer already past gives a zero wait.
            wait = std::min(wait, std::chrono::nanoseconds(expiry > stamp ? expiry - stamp : 0));
        }
        pollfd waiting{fd_, POLLIN, 0};
        // Rounds up to whole milliseconds so a short wait is not cut to a busy zero: 1,200,000 ns
        // becomes 2 ms, and only exactly 0 ns polls without waiting.
        int milliseconds = static_cast<int>((wait.count() + 999999) / 1000000);
        if (::poll(&waiting, 1, milliseconds) > 0) readPackets();
        handleExpiry();
    }
}

// Reads datagrams until the non-blocking socket has none left, passing each to ngtcp2 with the
// address it actually came from.
void QuicTestClient::readPackets() {
    std::array<uint8_t, 65536> buffer;
    for (;;) {
        sockaddr_storage from{};
        socklen_t fromLength = sizeof from;
        auto received =
            ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (received < 0) return;
        // Largest datagram seen, in bytes, reported by `largestDatagram()`.
        largestDatagram_ = std::max(largestDatagram_, static_cast<size_t>(received));
        ngtcp2_path path{{reinterpret_cast<sockaddr*>(&local_), localLength_},
                         {reinterpret_cast<sockaddr*>(&from), fromLength},
                         nullptr};
        ngtcp2_pkt_info info{};
        int result = ngtcp2_conn_read_pkt(conn_, &path, &info, buffer.data(), static_cast<size_t>(received), now());
        if (result != 0) {
            // Draining means the server closed the connection, and a crypto error carries a close
            // error too, so its code and reason are kept; any error at all ends the connection
            // here.
            if (result == NGTCP2_ERR_DRAINING || result == NGTCP2_ERR_CRYPTO) recordClose();
            closed_ = true;
            return;
        }
    }
}

// Reads the close error ngtcp2 holds for the connection, marking it an application close when its
// type says so and copying the reason when there is one.
void QuicTestClient::recordClose() {
    ngtcp2_connection_close_error error;
    ngtcp2_conn_get_connection_close_error(conn_, &error);
    QuicClose close;
    close.application = error.type == NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_APPLICATION;
    close.code = error.error_code;
    if (error.reason) close.reason.assign(reinterpret_cast<const char*>(error.reason), error.reasonlen);
    peerClose_ = close;
}

void QuicTestClient::handleExpiry() {
    if (closed_ || !conn_) return;
    // Does nothing until ngtcp2's timer is due.
    if (ngtcp2_conn_get_expiry(conn_) > now()) return;
    int result = ngtcp2_conn_handle_expiry(conn_, now());
    // An idle time-out is told apart so `waitForIdleClose` can report it; any other timer failure
    // just ends the connection.
    if (result == NGTCP2_ERR_IDLE_CLOSE) {
        idleClosed_ = true;
        closed_ = true;
    } else if (result != 0) {
        closed_ = true;
    }
}

// Packs stream data into packets until ngtcp2 has nothing more to write, sending each full packet
// as it is done.
void QuicTestClient::flush() {
    if (!conn_ || closed_) return;
    std::array<uint8_t, PacketSize> packet;
    ngtcp2_path_storage storage;
    ngtcp2_path_storage_zero(&storage);
    ngtcp2_pkt_info info{};
    ngtcp2_tstamp stamp = now();
    // Streams that cannot send in this flush (no credit, or their sending side
    // shut): a packet already started must still be finished without them.
    std::set<int64_t> stuck;
    // Each round picks the first stream in `sendOrder_` that still has unsent bytes or an unsent
    // FIN and is neither closed, reset nor stuck. When none qualifies, `id` stays -1 with no
    // vectors and ngtcp2 writes only the connection's other frames, such as acknowledgements.
    for (;;) {
        int64_t id = -1;
        Stream* stream = nullptr;
        std::array<ngtcp2_vec, 8> vectors;
        size_t count = 0;
        bool fin = false;
        for (int64_t candidate : sendOrder_) {
            auto& state = streams_[candidate];
            bool pending = state.nextChunk < state.outbound.size() || (state.finQueued && !state.finSent);
            if (!pending || state.closed || state.resetCode || stuck.count(candidate)) continue;
            id = candidate;
            stream = &state;
            size_t chunk = state.nextChunk;
            size_t offset = state.offsetInChunk;
            // Offers at most 8 chunks per call, the first one starting where the last send
            // stopped.
            while (chunk < state.outbound.size() && count < vectors.size()) {
                auto& text = state.outbound[chunk];
                vectors[count++] = ngtcp2_vec{reinterpret_cast<uint8_t*>(text.data()) + offset, text.size() - offset};
                ++chunk;
                offset = 0;
            }
            // The FIN is offered only when all of the stream's queued chunks fit in this call's
            // vectors.
            fin = state.finQueued && chunk == state.outbound.size();
            break;
        }
        // The MORE flag asks ngtcp2 to keep the packet open, so data from further streams can join
        // it.
        uint32_t flags = NGTCP2_WRITE_STREAM_FLAG_MORE | (fin ? NGTCP2_WRITE_STREAM_FLAG_FIN : 0);
        ngtcp2_ssize accepted = -1;
        auto written = ngtcp2_conn_writev_stream(conn_, &storage.path, &info, packet.data(), packet.size(), &accepted,
                                                 flags, id, vectors.data(), count, stamp);
        // Moves the stream's send position on by the bytes ngtcp2 took, across chunk ends: with
        // chunks of 10 and 5 bytes and 12 taken, the first chunk is done and sending resumes at
        // byte 2 of the second.
        auto advance = [&] {
            if (!stream || accepted < 0) return;
            size_t left = static_cast<size_t>(accepted);
            while (left > 0 && stream->nextChunk < stream->outbound.size()) {
                size_t inChunk = stream->outbound[stream->nextChunk].size() - stream->offsetInChunk;
                size_t step = std::min(left, inChunk);
                stream->offsetInChunk += step;
                left -= step;
                if (stream->offsetInChunk == stream->outbound[stream->nextChunk].size()) {
                    ++stream->nextChunk;
                    stream->offsetInChunk = 0;
                }
            }
            // The FIN counts as sent only when every chunk was taken with it.
            if (fin && stream->nextChunk == stream->outbound.size()) stream->finSent = true;
        };
        if (written < 0) {
            // The data was taken and the packet still has room: record it and pick the next stream
            // for the same packet.
            if (written == NGTCP2_ERR_WRITE_MORE) {
                advance();
                continue;
            }
            // This stream cannot go now; it is skipped for the rest of this flush so other streams
            // and the open packet can still be written.
            if (written == NGTCP2_ERR_STREAM_DATA_BLOCKED || written == NGTCP2_ERR_STREAM_SHUT_WR) {
                stuck.insert(id);
                continue;
            }
            // Any other write error ends the connection.
            closed_ = true;
            return;
        }
        advance();
        // Zero bytes written means ngtcp2 has nothing more to send this time.
        if (written == 0) return;
        ::send(fd_, packet.data(), static_cast<size_t>(written), 0);
    }
}

}  // namespace zantaro::test
