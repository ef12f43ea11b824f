// An instance's way to its upstream proxy server: for each client request a
// tunnel (a stream of the cached QUIC connection, or a direct SOCKS5
// connection) that has carried the request and holds the upstream's reply.
#pragma once

#include "proxy/byte_stream.h"
#include "proxy/direct_ahead.h"
#include "proxy/errors.h"
#include "proxy/spare_login.h"
#include "proxy/wire/credentials.h"
#include "proxy/xconnection.h"
#include "utils/async_mutex.h"
#include "utils/single_flight.h"
#include "zantaro/expected.h"

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace zantaro::core::proxy {

// A tunnel positioned after the upstream's success reply, and that reply.
// Without a tunnel, `refusal` holds the REP code of the upstream's failure
// reply to the last attempt, when it sent one (0 when it did not).
struct Tunnel {
    StreamPtr stream;
    std::string reply;
    uint8_t refusal = 0;
    // None was sought: the client may hold no upstream socket (its account's
    // connections hold their share of open files). Refused with REP 0x02.
    bool overShare = false;
    explicit operator bool() const { return stream != nullptr; }
};

// Who a request is for. A client's failure that may be its destination's
// is not held against the upstream on its own; the health test's is, since
// its destination is one any working upstream reaches.
enum class Requester { Client, HealthTest };

class Upstream : public std::enable_shared_from_this<Upstream> {
public:
    // (upstream works) -> a fresh upstream was installed. May block.
    using StatusCallback = std::function<boost::asio::awaitable<bool>(bool ok)>;
    using Dialer = std::function<asio::awaitable<std::shared_ptr<XConnection>>(std::string url, Credentials auth)>;

    // QUIC connections live on `strand`, the instance's.
    Upstream(std::string proxyUrl, Credentials auth, StatusCallback updateProxyStatus, QuicConnection::Strand strand);
    ~Upstream();

    // The series of attempts for one request. `payload` is the SOCKS5
    // request to send; no tunnel means every attempt failed. The first
    // attempt takes `ahead`'s connection when it goes the direct path to the
    // upstream `ahead` was dialled for; otherwise `ahead` is abandoned.
    // A client's request that the upstream could not take to its destination
    // (unreachable, refused or timed out there) ends at once with that
    // refusal and asks for the health check instead of a failure report.
    // A health test that found no connection lets the one it dialled go once
    // it has its tunnel (closed when its streams end), unless a client asked
    // for a tunnel meanwhile: a test of every port leaves no connections
    // behind, and the port dials again for its first client as before.
    // `client`, the connection the tunnel is for, is asked before the direct
    // path dials for it: one whose account holds its share of descriptors
    // gets no tunnel (Tunnel::overShare), and nothing is held against the
    // upstream.
    asio::awaitable<Tunnel> GetProxyConnectionAuth(ProxyContext ctx, std::string payload,
                                                   std::shared_ptr<DirectAhead> ahead = nullptr,
                                                   Requester requester = Requester::Client,
                                                   std::shared_ptr<TcpStream> client = nullptr);

    // What runs when a client's failure may be its destination's: a test of
    // the upstream that tells whether it works. Set before the first request.
    void setHealthCheck(std::function<void()> check) { healthCheck_ = std::move(check); }

    // A direct connection dialled now, on `executor`, for a client whose
    // request is not known yet; none when a request would not take the direct
    // path at once (the QUIC path comes first, or the direct path is barred).
    std::shared_ptr<DirectAhead> dialAhead(const asio::any_io_executor& executor);
    // dialAhead for a client that has just connected, when the port's
    // clients go on to send CONNECT; none otherwise.
    std::shared_ptr<DirectAhead> dialAheadForClient(const asio::any_io_executor& executor);
    // A SOCKS5 client sent CONNECT: the port's next client is likely to
    // send one too.
    void connectAsked() { connectsFollow_.store(true, std::memory_order_relaxed); }
    // A connection dialled ahead that no request will take: it closes, and
    // the port's clients are not dialled for again until one of them sends a
    // CONNECT. Leaves `ahead` empty; nothing when it already is.
    void aheadUnused(std::shared_ptr<DirectAhead>& ahead) {
        if (!ahead) return;
        connectsFollow_.store(false, std::memory_order_relaxed);
        std::exchange(ahead, nullptr)->abandon();
    }

    // Closes the cached connection, if any, and forgets it.
    void CleanCache();
    // Points at a new upstream: the next request dials it.
    void UpdateProxyInfo(std::string proxyUrl, Credentials auth);
    // Every later attempt fails; the cached connection is closed.
    void Close();

    std::string proxyUrlSnapshot();
    Credentials authSnapshot();
    std::shared_ptr<XConnection> cachedConnection();

    // Tests put a dialer of their own in place of the QUIC dial.
    void setDialerForTesting(Dialer dialer) { dialer_ = std::move(dialer); }

    std::atomic<int32_t> ServerRecjected{0};
    std::atomic<int32_t> serverCloseErrorCount{0};
    std::atomic<bool> Socks5Only{false};

private:
    friend bool judgeNoTunnel(Upstream& upstream, const Expected<StreamPtr, Failure>& got);
    friend bool judgeReplyFailure(Upstream& upstream, boost::system::error_code error);

    struct Attempt {
        Tunnel tunnel;
        bool retry = false;
        // The upstream was replaced while the attempt ran (a refresh for
        // another connection of the port): the failure was the old upstream's.
        // Also a spare the upstream ended just as the request went out on it.
        bool overtaken = false;
        // The upstream refused the request itself (its command or address
        // type): the client's doing, never held against the upstream.
        bool requestRefused = false;
        // The upstream could not reach the request's destination: maybe the
        // destination's doing; only a health test can tell.
        bool destinationFailed = false;
    };

    // Each attempt runs against one upstream, named by the count of
    // replacements (UpdateProxyInfo) before it began.
    uint64_t upstreamInUse();
    // The upstream a request would take the direct path to at once; nothing
    // when the QUIC path comes first, the direct path is barred, or the
    // instance has closed.
    std::optional<SpareLogin::Target> directAtOnce();
    bool replacedSince(uint64_t upstream) { return upstreamInUse() != upstream; }

    // The attempts of one request (GetProxyConnectionAuth without what a
    // health test leaves behind).
    asio::awaitable<Tunnel> attempts(std::string payload, std::shared_ptr<DirectAhead> ahead, Requester requester,
                                     std::shared_ptr<TcpStream> client);
    asio::awaitable<Attempt> _getProxyConnectionAuth(std::string payload, uint64_t upstream,
                                                     std::shared_ptr<DirectAhead> ahead, Requester requester,
                                                     std::shared_ptr<TcpStream> client);
    // A stream (none when the QUIC path gave none and the direct path is barred),
    // or why there is none.
    asio::awaitable<Expected<StreamPtr, Failure>> _getProxyConnection(uint64_t upstream,
                                                                      std::shared_ptr<DirectAhead> ahead,
                                                                      std::shared_ptr<TcpStream> client);
    asio::awaitable<StreamPtr> getConnectConn(uint64_t upstream);
    // The cached QUIC connection, or one dial shared by every request that
    // asks meanwhile; none when the dial failed.
    asio::awaitable<std::shared_ptr<XConnection>> cachedOrDial(std::string url, Credentials auth);
    // One dial at a time behind the requests that go the direct path.
    void redialInBackground();
    asio::awaitable<std::shared_ptr<XConnection>> openConnect(std::string url, Credentials auth);
    // True when the upstream has been replaced, by this report or by the one
    // before it.
    asio::awaitable<bool> reportFailure(uint64_t upstream);
    // Closes and forgets the cached connection (the "drop" of the judgement).
    void drop();

    std::mutex lockConn_;
    std::shared_ptr<XConnection> conn_;
    Credentials connAuth_;
    std::string proxyUrl_;
    uint64_t replacements_ = 0;
    bool Closed_ = false;
    // The last QUIC dial failed: while the direct path is allowed, requests
    // take it at once instead of each waiting for a dial of its own.
    std::atomic<bool> quicUnanswered_{false};
    std::atomic<bool> redialing_{false};
    // The port's last SOCKS5 request was a CONNECT, and no connection dialled
    // ahead since went unused. A fresh port dials nothing for a client that
    // has not asked for anything. HTTP requests leave it as it is: browsers
    // open connections to their proxy on speculation, many of which never
    // carry a request.
    std::atomic<bool> connectsFollow_{false};
    // Requests of clients so far: a health test keeps the connection it
    // dialled when one came while it ran.
    std::atomic<uint64_t> clientRequests_{0};
    // One failure report at a time: failures that wait here while another
    // connection's report replaces the upstream are answered by that
    // replacement instead of asking for one more.
    AsyncMutex reportLock_;
    // A logged-in direct connection for the port's next client, while its
    // clients come one after another.
    std::shared_ptr<SpareLogin> spare_ = std::make_shared<SpareLogin>();
    SingleFlight<std::shared_ptr<XConnection>> sf_;
    StatusCallback updateProxyStatus_;
    std::function<void()> healthCheck_;
    QuicConnection::Strand strand_;
    Dialer dialer_;
};

// Table A: an attempt that got no tunnel. Applies the effects, answers
// whether to try again.
bool judgeNoTunnel(Upstream& upstream, const Expected<StreamPtr, Failure>& got);
// Table B: a tunnel whose reply could not be read (already closed).
bool judgeReplyFailure(Upstream& upstream, boost::system::error_code error);

// A connection dialled ahead that is still held when the client's connection
// ends, however it ends, went unused (Upstream::aheadUnused).
struct UnusedAheadAtEnd {
    std::shared_ptr<DirectAhead>& ahead;
    Upstream& upstream;
    ~UnusedAheadAtEnd() { upstream.aheadUnused(ahead); }
};

}  // namespace zantaro::core::proxy
