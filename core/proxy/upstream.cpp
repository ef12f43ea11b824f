/*
 * Gets each client request a tunnel to the upstream proxy: a stream of a cached QUIC connection,
 * or a direct SOCKS5 connection. attempts() loops over _getProxyConnectionAuth, which obtains a
 * stream from _getProxyConnection, sends the request and reads the reply under a deadline.
 * judgeNoTunnel and judgeReplyFailure turn failures into counters and flags that steer later
 * attempts. The URL, credentials, cached connection, Closed_ and replacements_ are shared under
 * lockConn_. replacements_ names the upstream in use, so any attempt can tell whether
 * UpdateProxyInfo replaced it while the attempt ran.
 */
#include "proxy/upstream.h"

#include "proxy/direct_path.h"
#include "proxy/stream_deadline.h"
#include "proxy/wire/socks5_request.h"
#include "runtime.h"
#include "settings.h"
#include "timeouts.h"
#include "utils/idle_trim.h"
#include "utils/use_tuple.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zantaro::core::proxy {
namespace {

// Either bytes or error is set, never both. Both empty means the reply's form was not one
// replySize reads.
struct Reply {
    std::string bytes;  // empty with no error: a reply the core does not read
    boost::system::error_code error;
};

// Reads the 4-byte header first, and replySize then gives the whole length. For example, a total
// of 10 reads 6 more bytes after offset 4. A total of 0 yields an empty Reply without error.
asio::awaitable<Reply> readResponse(ByteStream* tunnel) {
    std::string reply(4, '\0');
    auto header = co_await readExactly(tunnel, asio::buffer(reply));
    if (header.error) co_return Reply{{}, header.error};
    const std::size_t total = replySize(reply);
    if (total == 0) co_return Reply{};
    reply.resize(total);
    auto rest = co_await readExactly(tunnel, asio::buffer(reply.data() + 4, total - 4));
    if (rest.error) co_return Reply{{}, rest.error};
    co_return Reply{std::move(reply), {}};
}

// The request out and the reply in, on the tunnel's own executor.
asio::awaitable<Reply> exchange(StreamPtr tunnel, std::string payload) {
    // payload lives in this coroutine's frame, so the buffer stays valid across the await.
    auto written = co_await tunnel->write(asio::buffer(payload));
    if (written.error) co_return Reply{{}, written.error};
    co_return co_await readResponse(tunnel.get());
}

// Compare-and-swap loop. A failed compare_exchange_weak reloads value, so the loop stops either
// after one successful decrement or once the counter reads 0 or less. It never takes the counter
// below zero.
void decrementIfPositive(std::atomic<int32_t>& counter, bool& wasPositive) {
    int32_t value = counter.load();
    wasPositive = false;
    while (value > 0) {
        if (counter.compare_exchange_weak(value, value - 1)) {
            wasPositive = true;
            return;
        }
    }
}

}  // namespace

Upstream::Upstream(std::string proxyUrl, Credentials auth, StatusCallback updateProxyStatus,
                   QuicConnection::Strand strand)
    : connAuth_(std::move(auth)),
      proxyUrl_(std::move(proxyUrl)),
      updateProxyStatus_(std::move(updateProxyStatus)),
      strand_(std::move(strand)) {}

// Close() also closes the spare and the cached connection, so nothing dialled outlives the
// instance.
Upstream::~Upstream() {
    Close();
}

std::string Upstream::proxyUrlSnapshot() {
    std::lock_guard lock(lockConn_);
    return proxyUrl_;
}

Credentials Upstream::authSnapshot() {
    std::lock_guard lock(lockConn_);
    return connAuth_;
}

uint64_t Upstream::upstreamInUse() {
    std::lock_guard lock(lockConn_);
    return replacements_;
}

std::shared_ptr<XConnection> Upstream::cachedConnection() {
    std::lock_guard lock(lockConn_);
    return conn_;
}

// The connection is taken out under the lock and closed after releasing it, so Close() never runs
// while lockConn_ is held.
void Upstream::CleanCache() {
    std::shared_ptr<XConnection> old;
    {
        std::lock_guard lock(lockConn_);
        old = std::move(conn_);
    }
    if (old) old->Close();
}

void Upstream::drop() {
    CleanCache();
}

// Bumping replacements_ makes every attempt still running on the old upstream see replacedSince.
// Clearing ServerRecjected and quicUnanswered_ gives the new upstream the QUIC path first.
void Upstream::UpdateProxyInfo(std::string proxyUrl, Credentials auth) {
    std::shared_ptr<XConnection> old;
    {
        std::lock_guard lock(lockConn_);
        connAuth_ = std::move(auth);
        proxyUrl_ = std::move(proxyUrl);
        ++replacements_;
        ServerRecjected = 0;
        quicUnanswered_ = false;
        old = std::move(conn_);
    }
    spare_->drop();
    if (old) old->Close();
}

void Upstream::Close() {
    std::shared_ptr<XConnection> old;
    {
        std::lock_guard lock(lockConn_);
        Closed_ = true;
        old = std::move(conn_);
    }
    // The spare and the old connection are closed outside the lock, as in CleanCache.
    spare_->close();
    if (old) old->Close();
    ServerRecjected = 0;
}

// Reports run one at a time. A report that waited on reportLock_ while another report replaced the
// upstream returns true without asking the service again. With no callback it returns false.
asio::awaitable<bool> Upstream::reportFailure(uint64_t upstream) {
    if (!updateProxyStatus_) co_return false;
    auto guard = co_await reportLock_.lock();
    if (replacedSince(upstream)) co_return true;
    // The copy keeps the callback alive while the service is asked.
    auto callback = updateProxyStatus_;
    auto reporting = callback(false);
    const bool replaced = co_await std::move(reporting);
    co_return replaced || replacedSince(upstream);
}

std::optional<SpareLogin::Target> Upstream::directAtOnce() {
    auto& settings = Settings::instance();
    if (settings.directSocks5Disabled.load() || settings.upstreamMultiplexing.load()) return std::nullopt;
    // The direct path is taken at once only when QUIC is off (Socks5Only) or the last QUIC dial
    // failed.
    if (!Socks5Only.load() && !quicUnanswered_.load()) return std::nullopt;
    std::lock_guard lock(lockConn_);
    if (Closed_) return std::nullopt;
    return SpareLogin::Target{proxyUrl_, connAuth_, replacements_};
}

std::shared_ptr<DirectAhead> Upstream::dialAhead(const asio::any_io_executor& executor) {
    auto target = directAtOnce();
    if (!target) return nullptr;
    return DirectAhead::start(executor, std::move(target->proxyUrl), std::move(target->auth), target->upstream, spare_);
}

std::shared_ptr<DirectAhead> Upstream::dialAheadForClient(const asio::any_io_executor& executor) {
    if (!connectsFollow_.load(std::memory_order_relaxed)) return nullptr;
    return dialAhead(executor);
}

asio::awaitable<Tunnel> Upstream::GetProxyConnectionAuth(ProxyContext /*ctx*/, std::string payload,
                                                         std::shared_ptr<DirectAhead> ahead, Requester requester,
                                                         std::shared_ptr<TcpStream> client) {
    if (requester == Requester::Client) clientRequests_.fetch_add(1, std::memory_order_relaxed);
    // Decided before the attempts run: a health test with no cached connection is the one that
    // will dial. clientsBefore is read after this request's own count.
    const bool testDialsItsOwn = requester == Requester::HealthTest && !cachedConnection();
    const uint64_t clientsBefore = clientRequests_.load(std::memory_order_relaxed);
    auto attempting = attempts(std::move(payload), std::move(ahead), requester, std::move(client));
    Tunnel tunnel = co_await std::move(attempting);
    if (!testDialsItsOwn) co_return tunnel;
    std::shared_ptr<XConnection> dialled;
    {
        std::lock_guard lock(lockConn_);
        // The connection is let go only if no client request was counted while the test ran.
        if (clientRequests_.load(std::memory_order_relaxed) == clientsBefore) dialled = std::move(conn_);
    }
    if (dialled) {
        // Its QUIC state and buffers go once it has closed.
        dialled->CloseWhenIdle();
        trimWhenQuiet(returnUnusedHeap);
    }
    co_return tunnel;
}

asio::awaitable<Tunnel> Upstream::attempts(std::string payload, std::shared_ptr<DirectAhead> ahead,
                                           Requester requester, std::shared_ptr<TcpStream> client) {
    // Starts with two paused retries. After a report that installs a new upstream, budget resets
    // to 3.
    int budget = 2;
    for (;;) {
        const uint64_t upstream = upstreamInUse();
        // ahead is moved in on the first pass only. A moved-from shared_ptr is empty, so later
        // passes dial on their own.
        auto trying = _getProxyConnectionAuth(payload, upstream, std::move(ahead), requester, client);
        Attempt attempt = co_await std::move(trying);
        if (attempt.tunnel || attempt.requestRefused) co_return std::move(attempt.tunnel);
        if (attempt.destinationFailed) {
            // Any local program can ask for a name that does not exist: that
            // alone must not mark the port offline or spend a refresh.
            if (healthCheck_) healthCheck_();
            co_return std::move(attempt.tunnel);
        }
        // The replacement has not been tried yet: no failure of its own.
        if (attempt.overtaken) continue;
        if (budget >= 1 && attempt.retry) {
            auto executor = co_await asio::this_coro::executor;
            asio::steady_timer pause(executor, Timeouts::current().retryPause);
            co_await pause.async_wait(useTuple);
            --budget;
            continue;
        }
        // With retries used up, or none asked for, a report that replaces the upstream starts a
        // fresh series. Otherwise the failed tunnel, with any refusal code, is returned.
        if (updateProxyStatus_) {
            auto reporting = reportFailure(upstream);
            const bool replaced = co_await std::move(reporting);
            if (replaced) {
                budget = 3;
                continue;
            }
        }
        co_return std::move(attempt.tunnel);
    }
}

asio::awaitable<Upstream::Attempt> Upstream::_getProxyConnectionAuth(std::string payload, uint64_t upstream,
                                                                     std::shared_ptr<DirectAhead> ahead,
                                                                     Requester requester,
                                                                     std::shared_ptr<TcpStream> client) {
    const bool forClient = requester == Requester::Client;
    auto getting = _getProxyConnection(upstream, ahead, std::move(client));
    auto got = co_await std::move(getting);
    // stream is null both when got holds an error and when it holds a null stream, that is, when
    // the QUIC path gave none and the direct path is barred.
    StreamPtr stream = got ? *got : nullptr;
    // Taken, or of no use to this request (nor to any other).
    if (ahead) ahead->abandon();
    if (!got && got.error().code == ProxyErrc::over_share) {
        // The client's doing, not the upstream's: nothing to judge or retry.
        Attempt withheld;
        withheld.tunnel.refusal = kReplyNotAllowed;
        withheld.tunnel.overShare = true;
        withheld.requestRefused = true;
        co_return withheld;
    }
    // Only direct connections are TcpStreams, so this tells the direct path from a QUIC stream.
    const bool direct = std::dynamic_pointer_cast<TcpStream>(stream) != nullptr;
    // The stream came from the spare only if ahead was a spare dialled for this same upstream.
    const bool tookSpare = direct && ahead && ahead->wasSpare() && ahead->upstream() == upstream;
    // A failure of a replaced upstream says nothing of the replacement: it
    // must neither refuse it nor close its connection.
    if (!stream && replacedSince(upstream)) co_return Attempt{{}, false, true};
    // No stream: judgeNoTunnel applies its effects and decides whether to retry.
    if (!stream) co_return Attempt{{}, judgeNoTunnel(*this, got)};

    auto executor = co_await asio::this_coro::executor;
    // The deadline is armed on this coroutine's executor. If it fires before finish(),
    // reply_timeout replaces whatever error the read returned.
    auto deadline = StreamDeadline::arm(executor, Timeouts::current().replyRead, stream);

    // The exchange runs on the stream's own executor, and payload is copied into it.
    auto exchanging = asio::co_spawn(stream->executor(), exchange(stream, payload), asio::use_awaitable);
    Reply reply = co_await std::move(exchanging);
    boost::system::error_code failure = reply.error;
    deadline->finish();
    if (deadline->fired()) failure = make_error_code(ProxyErrc::reply_timeout);

    if (failure) {
        stream->close();
        if (replacedSince(upstream)) co_return Attempt{{}, false, true};
        // The upstream gave up on the spare just as the request went out:
        // the request goes again on a connection of its own, and the
        // upstream is not blamed for a connection it was entitled to end.
        if (tookSpare) co_return Attempt{{}, false, true};
        // Only a client's reply timeout counts as the destination's doing. A health test's timeout
        // goes on to judgeReplyFailure.
        if (forClient && failure == ProxyErrc::reply_timeout) {
            // The upstream may still be trying a slow destination; the
            // connection's other streams go on.
            Attempt late;
            late.tunnel.refusal = kReplyTtlExpired;
            late.destinationFailed = true;
            co_return late;
        }
        co_return Attempt{{}, judgeReplyFailure(*this, failure)};
    }
    if (reply.bytes.empty()) {
        // A reply in a form the core does not read: the upstream is not
        // speaking SOCKS5 here, and asking again would not change that.
        stream->close();
        co_return Attempt{{}, false};
    }
    // Byte 1 is the REP field. A non-empty reply has at least the 4 header bytes.
    const auto rep = static_cast<uint8_t>(reply.bytes[1]);
    if (rep == kReplySucceeded) {
        serverCloseErrorCount = 0;
        if (direct) {
            // After a direct success, the spare is prepared for the next client, but only while
            // the direct path is still taken at once for this same upstream.
            if (auto target = directAtOnce(); target && target->upstream == upstream) {
                spare_->tunnelMade(executor, std::move(*target));
            }
        }
        co_return Attempt{Tunnel{stream, std::move(reply.bytes)}, false};
    }
    stream->close();
    // Retries every refusal except kReplyNoRetry, unless one of the cases below overrides it.
    Attempt refused{{}, rep != kReplyNoRetry};
    refused.tunnel.refusal = rep;
    if (refusesTheRequest(rep)) {
        refused.retry = false;
        refused.requestRefused = true;
    } else if (forClient && mayBeTheDestinations(rep)) {
        refused.retry = false;
        refused.destinationFailed = true;
    }
    co_return refused;
}

asio::awaitable<Expected<StreamPtr, Failure>> Upstream::_getProxyConnection(uint64_t upstream,
                                                                            std::shared_ptr<DirectAhead> ahead,
                                                                            std::shared_ptr<TcpStream> client) {
    {
        std::lock_guard lock(lockConn_);
        if (Closed_) co_return Unexpected{Failure::of(asio::error::eof)};
    }
    StreamPtr stream;
    auto& settings = Settings::instance();
    const bool directAllowed = !settings.directSocks5Disabled.load() && !settings.upstreamMultiplexing.load();
    // The QUIC path comes first unless Socks5Only is set. When direct is allowed and the last QUIC
    // dial failed, the request skips QUIC and a redial starts in the background.
    if (!Socks5Only.load()) {
        if (directAllowed && quicUnanswered_.load()) {
            redialInBackground();
        } else {
            auto getting = getConnectConn(upstream);
            stream = co_await std::move(getting);
        }
    }
    // When direct is barred, a null stream is returned as a value, not as an error.
    if (stream || !directAllowed) co_return stream;

    // The direct path's socket counts with the client's descriptors.
    if (client && !client->mayHold(Holding::Upstream)) {
        if (ahead) ahead->abandon();
        co_return Unexpected{Failure::of(make_error_code(ProxyErrc::over_share))};
    }
    // The connection dialled while the client's handshake ran, when it was
    // dialled for this upstream; otherwise one dialled now.
    if (ahead && ahead->upstream() == upstream) {
        auto taking = ahead->take();
        auto taken = co_await std::move(taking);
        if (!taken) co_return Unexpected{taken.error()};
        co_return StreamPtr(std::move(taken).value());
    }
    // An ahead dialled for an older upstream is abandoned, and a fresh dial-and-login runs against
    // the current URL and credentials.
    if (ahead) ahead->abandon();
    auto dialing = dialDirect(proxyUrlSnapshot());
    auto dialed = co_await std::move(dialing);
    if (!dialed) co_return Unexpected{dialed.error()};
    auto authenticating = loginDirect(*dialed, authSnapshot());
    auto loggedIn = co_await std::move(authenticating);
    if (!loggedIn) co_return Unexpected{loggedIn.error()};
    co_return StreamPtr(std::move(dialed).value());
}

asio::awaitable<std::shared_ptr<XConnection>> Upstream::openConnect(std::string url, Credentials auth) {
    // The test dialer, when set, replaces the QUIC dial entirely.
    if (dialer_) {
        auto dialing = dialer_(std::move(url), std::move(auth));
        co_return co_await std::move(dialing);
    }
    auto dialing = connectForwardQuic(std::move(url), std::move(auth), strand_);
    co_return co_await std::move(dialing);
}

asio::awaitable<StreamPtr> Upstream::getConnectConn(uint64_t upstream) {
    bool refused = false;
    // While ServerRecjected is positive, each call spends one unit on a failure report instead of
    // dialing. A value of 2 skips the QUIC path for two calls.
    decrementIfPositive(ServerRecjected, refused);
    if (refused) {
        auto reporting = reportFailure(upstream);
        co_await std::move(reporting);
        co_return nullptr;
    }

    const auto streamOpen = Timeouts::current().streamOpen;
    // Two tries. When a stream cannot be opened, the connection is forgotten if it is still
    // cached, so the second try dials anew.
    for (int tries = 0; tries < 2; ++tries) {
        const std::string url = proxyUrlSnapshot();
        const Credentials auth = authSnapshot();
        auto dialing = cachedOrDial(url, auth);
        auto connection = co_await std::move(dialing);
        if (!connection) co_return nullptr;

        auto opening = connection->OpenStreamSync(streamOpen);
        auto [stream, error] = co_await std::move(opening);
        if (stream) co_return stream;
        {
            std::lock_guard lock(lockConn_);
            if (conn_ == connection) conn_.reset();
        }
        // Streams already open on it go on; it closes once they have ended.
        connection->CloseWhenIdle();
    }
    co_return nullptr;
}

asio::awaitable<std::shared_ptr<XConnection>> Upstream::cachedOrDial(std::string url, Credentials auth) {
    // The URL and credentials are captured by value, so the check afterwards compares against the
    // URL this dial was for.
    SingleFlight<std::shared_ptr<XConnection>>::Work dialOnce =
        [this, url, auth]() -> asio::awaitable<std::shared_ptr<XConnection>> {
        {
            std::lock_guard lock(lockConn_);
            if (conn_) co_return conn_;
        }
        auto dialing = openConnect(url, auth);
        auto dialed = co_await std::move(dialing);
        bool keep = false;
        {
            std::lock_guard lock(lockConn_);
            // A dial that finished after the instance closed or moved to
            // another upstream must not be cached (nor used).
            keep = !Closed_ && proxyUrl_ == url;
            if (keep) conn_ = dialed;
        }
        // The quicUnanswered_ flag follows only a dial that was kept. A failed dial makes later
        // requests take the direct path at once.
        if (keep) quicUnanswered_ = !dialed;
        if (!keep && dialed) {
            dialed->Close();
            dialed.reset();
        }
        co_return dialed;
    };
    // The key is per URL, so concurrent requests for one upstream share a single dial.
    auto flight = sf_.run("x-request-connect_" + url, std::move(dialOnce));
    co_return co_await std::move(flight);
}

void Upstream::redialInBackground() {
    auto self = weak_from_this().lock();
    // The lock fails when no shared_ptr owns this instance. The exchange lets only one redial run
    // at a time.
    if (!self || redialing_.exchange(true)) return;
    auto redial = [](std::shared_ptr<Upstream> self) -> asio::awaitable<void> {
        auto dialing = self->cachedOrDial(self->proxyUrlSnapshot(), self->authSnapshot());
        co_await std::move(dialing);
        self->redialing_ = false;
    };
    spawnTask(strand_, "redial", redial(std::move(self)));
}

bool judgeNoTunnel(Upstream& upstream, const Expected<StreamPtr, Failure>& got) {
    // Rejected credentials set ServerRecjected to 100000, so that many later getConnectConn calls
    // report failure without dialing. This attempt is not retried.
    if (!got && got.error().code == ProxyErrc::auth_rejected) {
        upstream.ServerRecjected = 100000;
        return false;
    }
    return true;
}

bool judgeReplyFailure(Upstream& upstream, boost::system::error_code error) {
    const bool reset = error.category() == quicStreamResetCategory();
    const bool closed = error.category() == quicApplicationCloseCategory();
    // Errors outside the two QUIC categories, such as a direct socket error or reply_timeout, drop
    // the cached connection and are not retried.
    if (!reset && !closed) {
        upstream.drop();
        return false;
    }
    const int code = error.value();
    if (code == 0x70) return true;
    if (code == 0) {
        if (closed) return true;
        const int32_t count = ++upstream.serverCloseErrorCount;
        // Clears the cache at counts 5, 10, 15 and so on. Beyond 50 the counter goes back to 10,
        // so the next clear comes at 15 and the next reset after 41 more failures.
        if (count > 1 && count % 5 == 0) upstream.CleanCache();
        if (count > 50) {
            upstream.ServerRecjected = 48;
            upstream.serverCloseErrorCount = 10;
        }
        return true;
    }
    // Code 100 bars QUIC for 100000 calls and 105 makes the instance QUIC-free for good. Any other
    // code skips QUIC for two calls. All three drop the connection, and only a stream reset is
    // retried.
    if (code == 100) {
        upstream.ServerRecjected = 100000;
    } else if (code == 105) {
        upstream.Socks5Only = true;
    } else {
        upstream.ServerRecjected = 2;
    }
    upstream.drop();
    return reset;
}

}  // namespace zantaro::core::proxy
