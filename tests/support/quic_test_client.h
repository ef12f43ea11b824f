// A small QUIC client for tests that play the core against a QUIC server:
// ngtcp2 + GnuTLS, no certificate check, one UDP socket, driven by the calling
// thread (every call runs the connection until its condition holds or its
// time runs out). It shares no code with the product or the testbed.
#pragma once

#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zantaro::test {

struct QuicClientOptions {
    std::string alpn = "prx";
    std::chrono::milliseconds idleTimeout{5000};
    bool datagrams = true;
};

struct QuicClose {
    bool application = false;  // an application close (else a transport close)
    uint64_t code = 0;
    std::string reason;
};

class QuicTestClient {
public:
    using Duration = std::chrono::milliseconds;

    explicit QuicTestClient(QuicClientOptions options = {});
    ~QuicTestClient();
    QuicTestClient(const QuicTestClient&) = delete;
    QuicTestClient& operator=(const QuicTestClient&) = delete;

    // Dials host:port (an IP literal) and completes the handshake.
    bool connect(const std::string& host, uint16_t port, Duration timeout = Duration(5000));
    bool handshakeCompleted() const { return handshakeCompleted_; }
    // The ALPN the server chose.
    std::string negotiatedAlpn() const;
    // The server advertised DATAGRAM support.
    bool peerAcceptsDatagrams() const;
    uint64_t peerMaxStreamsBidi() const;

    // One DATAGRAM frame; false when the server does not accept datagrams.
    bool sendDatagram(std::span<const uint8_t> payload);

    // A new bidirectional stream, waiting for the server's credit; none when
    // none came within `timeout`.
    std::optional<int64_t> openStream(Duration timeout = Duration(2000));
    void write(int64_t stream, std::span<const uint8_t> bytes, bool fin = false);
    void write(int64_t stream, const std::string& bytes, bool fin = false);
    // Exactly `count` bytes (none when the stream ends, resets or times out first).
    std::optional<std::string> read(int64_t stream, size_t count, Duration timeout = Duration(5000));
    // Everything up to the server's FIN; none on reset or time-out.
    std::optional<std::string> readToEnd(int64_t stream, Duration timeout = Duration(5000));
    // Bytes received but not read yet.
    std::string available(int64_t stream) const;
    bool finReceived(int64_t stream) const;
    // The code of the server's RESET_STREAM, once it came.
    std::optional<uint64_t> waitForReset(int64_t stream, Duration timeout = Duration(5000));
    void resetStream(int64_t stream, uint64_t code);

    // The server's CONNECTION_CLOSE, once it came.
    std::optional<QuicClose> waitForClose(Duration timeout = Duration(5000));
    // True once the connection died of its idle time-out.
    bool waitForIdleClose(Duration timeout);
    bool closed() const { return closed_; }
    // The largest UDP datagram the server sent so far, in bytes.
    size_t largestDatagram() const { return largestDatagram_; }
    void close(uint64_t applicationCode = 0, const std::string& reason = {});

    // Runs the connection for `duration` (lets packets flow).
    void pump(Duration duration);
    bool pumpUntil(const std::function<bool()>& condition, Duration timeout);

    // Public for the C callbacks in the source file.
    struct Callbacks;

private:
    struct Stream {
        std::string inbound;
        bool fin = false;
        std::optional<uint64_t> resetCode;
        bool closed = false;
        std::deque<std::string> outbound;  // kept until the client goes: ngtcp2 may resend from it
        size_t nextChunk = 0;
        size_t offsetInChunk = 0;
        bool finQueued = false;
        bool finSent = false;
    };

    void flush();
    void readPackets();
    void handleExpiry();
    void recordClose();

    QuicClientOptions options_;
    int fd_ = -1;
    sockaddr_storage local_{};
    socklen_t localLength_ = 0;
    sockaddr_storage remote_{};
    socklen_t remoteLength_ = 0;
    gnutls_certificate_credentials_t credentials_ = nullptr;
    gnutls_session_t session_ = nullptr;
    ngtcp2_conn* conn_ = nullptr;
    ngtcp2_crypto_conn_ref connRef_{};
    bool handshakeCompleted_ = false;
    bool closed_ = false;
    size_t largestDatagram_ = 0;
    bool idleClosed_ = false;
    std::optional<QuicClose> peerClose_;
    std::map<int64_t, Stream> streams_;
    std::vector<int64_t> sendOrder_;
};

}  // namespace zantaro::test
