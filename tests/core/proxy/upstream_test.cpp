/*
 * Tests how Upstream builds a tunnel. GetProxyConnectionAuth writes the request on a stream of a
 * cached or newly dialled connection and reads the reply. Depending on the reply code or the read
 * error, it then retries, reports through the status callback, asks for a health check or falls
 * back to the direct path. The fixture swaps the real dialer for a queue of FakeConnection objects
 * whose in-memory streams answer through a Responder, so tests can count dials, opened streams,
 * closes and callback calls. The callback can also act as a refresh that repoints the upstream
 * through a weak pointer. Direct-path tests talk to a fake SOCKS server or a silent loopback
 * listener.
 */
#include "proxy/upstream.h"
#include "proxy/direct_path.h"
#include "proxy/errors.h"
#include "settings.h"
#include "support/core_async.h"
#include "support/fake_socks_server.h"
#include "support/free_ports.h"
#include "support/loopback.h"
#include "support/memory_stream.h"
#include "support/other_account.h"
#include "support/placed_client.h"
#include "timeouts.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace zantaro::core::proxy {
namespace {

using namespace std::chrono_literals;
using test::bytes;

// The default request payload. Tests compare what a fake stream or the fake direct server received
// against it, byte for byte.
const std::string kRequest = bytes({5, 1, 0, 1, 10, 0, 0, 1, 0, 80});
// A reply the upstream accepts. When a responder feeds it followed by more bytes, only these ten
// bytes come back as the tunnel's reply and the rest stay readable on the stream.
const std::string kSuccess = bytes({5, 0, 0, 1, 127, 0, 0, 1, 0x1F, 0x90});
// The address and login that a simulated refresh switches the upstream to. Tests check
// proxyUrlSnapshot against this URL to tell that the switch happened.
const std::string kReplacementUrl = "127.0.0.2:9";
const Credentials kReplacementLogin{"next", "secret", ""};

// A QUIC connection stand-in: every stream answers the request the way the
// test says.
class FakeConnection : public XConnection {
public:
    using Responder = std::function<void(test::MemoryStream&, const std::string&)>;
    // The responder is stored once and hooked to every stream this connection opens, so all
    // attempts on one connection get the same treatment.
    explicit FakeConnection(Responder responder) : responder_(std::move(responder)) {}

    // Counts every open, including failing ones, so `opened` equals the number of attempts that
    // reached this connection. With openFails set it returns a null stream and stream_open_timeout
    // and keeps nothing. Otherwise it builds a memory stream on the awaiting coroutine's executor,
    // hooks the responder to its writes and keeps it in `streams`, so tests can later read the
    // written bytes and close counts.
    asio::awaitable<std::pair<StreamPtr, boost::system::error_code>> OpenStreamSync(
        std::chrono::milliseconds) override {
        ++opened;
        if (openFails) co_return std::pair{StreamPtr(), make_error_code(ProxyErrc::stream_open_timeout)};
        auto executor = co_await asio::this_coro::executor;
        auto stream = std::make_shared<test::MemoryStream>(executor);
        stream->onWrite(responder_);
        {
            // Requests on different strands may open streams at the same time, and the test thread
            // reads `streams` under this same lock.
            std::lock_guard lock(mutex);
            streams.push_back(stream);
        }
        co_return std::pair{StreamPtr(stream), boost::system::error_code{}};
    }
    // A hard close. Tests assert on it separately from closedWhenIdle, which counts the gentler
    // close that lets running streams finish.
    boost::system::error_code Close() override {
        ++closed;
        return {};
    }
    void CloseWhenIdle() override { ++closedWhenIdle; }

    // Atomic because the upstream bumps these counters on its strands while the test thread reads
    // them.
    std::atomic<int> opened{0};
    std::atomic<int> closed{0};
    std::atomic<int> closedWhenIdle{0};
    // A plain bool, because it is only set before any request starts.
    bool openFails = false;
    std::mutex mutex;
    // Every stream opened successfully, in order, guarded by `mutex`; a test can fail reads on all
    // of them at once.
    std::vector<std::shared_ptr<test::MemoryStream>> streams;

private:
    Responder responder_;
};

// The returned responder ignores what was written and, on each write, queues a copy of `reply` for
// the stream's reader, so one responder serves every stream of the connection.
FakeConnection::Responder answer(std::string reply) {
    return [reply](test::MemoryStream& stream, const std::string&) { stream.feedHere(reply); };
}

// The returned responder makes each stream's reads fail with `error`, standing for a stream reset
// or a connection close seen while waiting for the reply.
FakeConnection::Responder failWith(boost::system::error_code error) {
    return [error](test::MemoryStream& stream, const std::string&) { stream.failReadsHere(error); };
}

class UpstreamTest : public ::testing::Test {
protected:
    // Shortens the pause between attempts and the direct-path redial pause to 5 ms so retry series
    // end quickly. Tests that measure the real pauses call Timeouts::resetForTesting themselves.
    void SetUp() override {
        Settings::instance().resetForTesting();
        Timeouts timeouts;
        timeouts.retryPause = 5ms;
        timeouts.directRedialPause = 5ms;
        Timeouts::setForTesting(timeouts);
    }
    // Restores both singletons so one test's flags and timeouts never carry into the next.
    void TearDown() override {
        Settings::instance().resetForTesting();
        Timeouts::resetForTesting();
    }

    // The status callback, as the automatic refresh answers it.
    asio::awaitable<bool> report(bool ok) {
        // In these tests the callback only ever hears failure reports; a success report fails the
        // test here.
        EXPECT_FALSE(ok);
        // Calls are numbered from 1. For example, with refreshes = 0 and freshUpstreams = 1, call
        // 1 returns true and call 2 returns false. With refreshes = 1, call 1 repoints the
        // upstream and returns true.
        const int call = ++callbackCalls;
        if (call <= refreshes) {
            // As the automatic refresh does: ask the service, then point the
            // upstream at the replacement.
            asio::steady_timer asking(co_await asio::this_coro::executor, 50ms);
            // Keeps the report in flight for 50 ms before the switch. Requests that fail meanwhile
            // are expected to wait for this report rather than make their own.
            co_await asking.async_wait(asio::use_awaitable);
            // A weak pointer, so the callback stored inside the upstream does not keep it alive;
            // if the upstream is gone, nothing is switched.
            if (auto self = current.lock()) self->UpdateProxyInfo(kReplacementUrl, kReplacementLogin);
            co_return true;
        }
        // Past the refresh calls, true means "a fresh upstream" and buys another series of
        // attempts; false ends the request.
        co_return call <= freshUpstreams;
    }

    // An upstream whose QUIC dials give `connections` in turn (none after them).
    std::shared_ptr<Upstream> makeUpstream(std::vector<std::shared_ptr<FakeConnection>> connections,
                                           std::string url = "127.0.0.1:9") {
        // The callback forwards to `report`, and the upstream runs on a strand of its own.
        auto upstream = std::make_shared<Upstream>(
            url, Credentials{"user", "pw", ""},
            [this](bool ok) { return report(ok); },
            test::newStrand());
        // Lets `report` reach the most recently made upstream when it simulates a refresh.
        current = upstream;
        // Shared by all copies of the dialer. Dial n returns element n, and any dial past the end
        // returns nullptr, which stands for a failed dial.
        auto queue = std::make_shared<std::vector<std::shared_ptr<FakeConnection>>>(std::move(connections));
        upstream->setDialerForTesting(
            [this, queue](std::string, Credentials) -> asio::awaitable<std::shared_ptr<XConnection>> {
                // Counted before the delay, so a test can see that a dial has started while it is
                // still pending.
                const int index = dials++;
                // A non-zero delay keeps the dial in flight, so a second request can arrive while
                // it runs.
                if (dialDelay.count() > 0) {
                    asio::steady_timer delay(co_await asio::this_coro::executor, dialDelay);
                    co_await delay.async_wait(asio::use_awaitable);
                }
                if (index >= static_cast<int>(queue->size())) co_return nullptr;
                co_return (*queue)[index];
            });
        return upstream;
    }

    // Runs GetProxyConnectionAuth to completion on a new strand and returns its Tunnel; a failed
    // tunnel converts to false.
    Tunnel request(const std::shared_ptr<Upstream>& upstream, std::string payload = kRequest,
                   Requester requester = Requester::Client) {
        return test::runOn(test::newStrand(),
                           upstream->GetProxyConnectionAuth(ProxyContext{}, std::move(payload), nullptr, requester));
    }

    // Atomic because `report` runs on the upstream's strands.
    std::atomic<int> callbackCalls{0};
    int freshUpstreams = 0;  // how many first callback calls answer "fresh upstream"
    int refreshes = 0;       // how many first callback calls replace the upstream
    std::weak_ptr<Upstream> current;
    std::atomic<int> dials{0};
    // Zero makes dials finish at once.
    std::chrono::milliseconds dialDelay{0};
};

TEST_F(UpstreamTest, ASuccessfulReplyGivesTheTunnelAndTheReply) {
    auto connection = std::make_shared<FakeConnection>(answer(kSuccess + "after"));
    auto upstream = makeUpstream({connection});
    // Set non-zero so the test can show that a successful reply clears it to 0.
    upstream->serverCloseErrorCount = 3;

    auto tunnel = request(upstream);
    ASSERT_TRUE(tunnel);
    EXPECT_EQ(tunnel.reply, kSuccess);
    EXPECT_EQ(upstream->serverCloseErrorCount.load(), 0);
    // The stream carries exactly the request: the upstream writes nothing before it or after it.
    EXPECT_EQ(connection->streams.front()->written(), kRequest);
    // The bytes after the reply belong to the relayed data.
    char next[8];
    // The bytes after the reply, "after", must still be readable from the tunnel's stream.
    auto read = test::runOn(test::newStrand(), tunnel.stream->readSome(asio::buffer(next)));
    EXPECT_EQ(std::string(next, read.bytes), "after");
    EXPECT_EQ(callbackCalls.load(), 0);
    // A successful connection stays cached for the next request.
    EXPECT_EQ(upstream->cachedConnection(), connection);
}

TEST_F(UpstreamTest, AnIPv6ReplyIs22BytesLong) {
    // 4 header bytes, a 16-byte address and a 2-byte port make 22 bytes. The trailing "X" must
    // stay out of the reply, so the reply's length comes from its own contents and not from how
    // much was read.
    const std::string reply = bytes({5, 0, 0, 4}) + std::string(16, '\1') + bytes({0, 80});
    auto upstream = makeUpstream({std::make_shared<FakeConnection>(answer(reply + "X"))});
    auto tunnel = request(upstream);
    ASSERT_TRUE(tunnel);
    EXPECT_EQ(tunnel.reply.size(), 22u);
    EXPECT_EQ(tunnel.reply, reply);
}

TEST_F(UpstreamTest, ReplyCodeNineClosesTheStreamWithoutRetry) {
    // Forbidding the direct path keeps every attempt on the QUIC connection, so the counts below
    // cover that path alone.
    Settings::instance().directSocks5Disabled = true;
    auto connection = std::make_shared<FakeConnection>(answer(bytes({5, 9, 0, 1, 0, 0, 0, 0, 0, 0})));
    auto upstream = makeUpstream({connection});
    EXPECT_FALSE(request(upstream));
    // One open, one close of that stream and one report: code 9 ends the series without a second
    // attempt.
    EXPECT_EQ(connection->opened.load(), 1);
    EXPECT_EQ(connection->streams.front()->closeCount(), 1);
    EXPECT_EQ(callbackCalls.load(), 1);
}

// Real time: the default 300 ms between attempts.
TEST_F(UpstreamTest, OtherReplyCodesAreTriedThreeTimes300MillisecondsApart) {
    // Restores the default pauses, because this test measures the real spacing between attempts.
    Timeouts::resetForTesting();
    Settings::instance().directSocks5Disabled = true;
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> attempts;
    auto connection = std::make_shared<FakeConnection>([&](test::MemoryStream& stream, const std::string&) {
        {
            std::lock_guard lock(mutex);
            attempts.push_back(std::chrono::steady_clock::now());
        }
        stream.feedHere(bytes({5, 1, 0, 1, 0, 0, 0, 0, 0, 0}));
    });
    auto upstream = makeUpstream({connection});
    EXPECT_FALSE(request(upstream));
    ASSERT_EQ(attempts.size(), 3u);
    for (size_t i = 1; i < attempts.size(); ++i) {
        // Each gap must be at least 295 ms and under 600 ms, leaving room for scheduling jitter
        // around the 300 ms pause.
        EXPECT_GE(attempts[i] - attempts[i - 1], 295ms);
        EXPECT_LT(attempts[i] - attempts[i - 1], 600ms);
    }
    // Every failed attempt's stream is closed exactly once.
    for (auto& stream : connection->streams) EXPECT_EQ(stream->closeCount(), 1);
    EXPECT_EQ(callbackCalls.load(), 1);
}

TEST_F(UpstreamTest, AFreshUpstreamFromTheCallbackBuysFourMoreAttempts) {
    Settings::instance().directSocks5Disabled = true;
    freshUpstreams = 1;
    auto connection = std::make_shared<FakeConnection>(answer(bytes({5, 1, 0, 1, 0, 0, 0, 0, 0, 0})));
    // The first series makes 3 attempts. The first report answers "fresh upstream", which allows 4
    // more. The second report answers false, giving 7 opens and 2 calls.
    auto upstream = makeUpstream({connection});
    EXPECT_FALSE(request(upstream));
    EXPECT_EQ(connection->opened.load(), 3 + 4);
    EXPECT_EQ(callbackCalls.load(), 2);
}

TEST_F(UpstreamTest, AnUnreadableReplyEndsTheSeriesAtOnce) {
    Settings::instance().directSocks5Disabled = true;
    // The first byte is 4 instead of 5, so the reply cannot be read and the series ends after one
    // attempt.
    auto connection = std::make_shared<FakeConnection>(answer(bytes({4, 0, 0, 1, 0, 0, 0, 0, 0, 0})));
    auto upstream = makeUpstream({connection});
    EXPECT_FALSE(request(upstream));
    EXPECT_EQ(connection->opened.load(), 1);
    EXPECT_EQ(connection->streams.front()->closeCount(), 1);
    EXPECT_EQ(callbackCalls.load(), 1);
}

// --- Table B: a failed reply read ----------------------------------------------------

struct TableBCase {
    std::string label;
    boost::system::error_code error;
    // Counts the streams that reached the upstream.
    int streamsOpened;  // attempts that reached the upstream
    // Hard closes of the connection, as opposed to closes once idle.
    int closedConnections;
    // The value of ServerRecjected after the whole request, reports included.
    int32_t serverRejected;
    // Whether the upstream turned to the direct path only.
    bool socks5Only;
    // Number of status-callback reports the request makes.
    int callbackCalls;
};

class TableB : public UpstreamTest, public ::testing::WithParamInterface<TableBCase> {};

TEST_P(TableB, JudgesEachResetAndCloseCode) {
    const auto& c = GetParam();
    Settings::instance().directSocks5Disabled = true;
    auto connection = std::make_shared<FakeConnection>(failWith(c.error));
    // The same connection is queued three times. If the upstream drops it and dials again after a
    // fatal code, each dial returns it, so its counters gather every attempt.
    auto upstream = makeUpstream({connection, connection, connection});
    EXPECT_FALSE(request(upstream));
    EXPECT_EQ(connection->opened.load(), c.streamsOpened);
    EXPECT_EQ(connection->closed.load(), c.closedConnections);
    EXPECT_EQ(upstream->ServerRecjected.load(), c.serverRejected);
    EXPECT_EQ(upstream->Socks5Only.load(), c.socks5Only);
    EXPECT_EQ(callbackCalls.load(), c.callbackCalls);
}

// Each row reads as: label, the reply read error, streams opened, hard closes, final
// ServerRecjected, final Socks5Only, and callback reports.
INSTANTIATE_TEST_SUITE_P(Codes, TableB,
                         ::testing::Values(
                             // Resets are all retried; refusals by ServerRecjected also report.
                             TableBCase{"reset_0x70", streamResetError(0x70), 3, 0, 0, false, 1},
                             TableBCase{"reset_0", streamResetError(0), 3, 0, 0, false, 1},
                             TableBCase{"reset_100", streamResetError(100), 1, 1, 100000 - 2, false, 3},
                             TableBCase{"reset_105", streamResetError(105), 1, 1, 0, true, 1},
                             TableBCase{"reset_7", streamResetError(7), 1, 1, 0, false, 3},
                             // Connection closes: 0x70 and 0 are retried, the rest end the series.
                             TableBCase{"close_0x70", applicationCloseError(0x70), 3, 0, 0, false, 1},
                             TableBCase{"close_0", applicationCloseError(0), 3, 0, 0, false, 1},
                             TableBCase{"close_100", applicationCloseError(100), 1, 1, 100000, false, 1},
                             TableBCase{"close_105", applicationCloseError(105), 1, 1, 0, true, 1},
                             TableBCase{"close_7", applicationCloseError(7), 1, 1, 2, false, 1},
                             TableBCase{"end_of_stream", asio::error::eof, 1, 1, 0, false, 1}),
                         [](const auto& info) { return info.param.label; });

TEST_F(UpstreamTest, ResetsWithCodeZeroCleanTheCacheEveryFifthAndRefuseAfterFifty) {
    auto connection = std::make_shared<FakeConnection>(answer(kSuccess));
    auto upstream = makeUpstream({connection});
    ASSERT_TRUE(request(upstream));
    // The first four resets with code zero are each judged retryable and leave the connection
    // alone.
    for (int i = 1; i <= 4; ++i) EXPECT_TRUE(judgeReplyFailure(*upstream, streamResetError(0)));
    EXPECT_EQ(connection->closed.load(), 0);
    // The fifth closes the cached connection and clears the cache.
    EXPECT_TRUE(judgeReplyFailure(*upstream, streamResetError(0)));  // the 5th
    EXPECT_EQ(connection->closed.load(), 1);
    EXPECT_EQ(upstream->cachedConnection(), nullptr);
    // Up to the fiftieth, the count climbs and nothing is refused yet.
    for (int i = 6; i <= 50; ++i) judgeReplyFailure(*upstream, streamResetError(0));
    EXPECT_EQ(upstream->ServerRecjected.load(), 0);
    EXPECT_EQ(upstream->serverCloseErrorCount.load(), 50);
    // The 51st turns the count into refusals: ServerRecjected becomes 48 and serverCloseErrorCount
    // drops to 10.
    judgeReplyFailure(*upstream, streamResetError(0));  // the 51st
    EXPECT_EQ(upstream->ServerRecjected.load(), 48);
    EXPECT_EQ(upstream->serverCloseErrorCount.load(), 10);

    // The next QUIC attempts are refused at once, without a dial.
    Settings::instance().directSocks5Disabled = true;
    const int dialsBefore = dials.load();
    // The refused request makes no dial, and ServerRecjected falls from 48 to 45.
    EXPECT_FALSE(request(upstream));
    EXPECT_EQ(dials.load(), dialsBefore);
    EXPECT_EQ(upstream->ServerRecjected.load(), 45);
}

// A client's reply that never comes may be a destination slow to answer the
// upstream: the client hears "TTL expired", the connection's other streams go
// on and the health check is asked for. The health test's own time-out is
// the upstream's: the connection is dropped and the failure reported.
TEST_F(UpstreamTest, AReplyThatNeverComesEndsTheRequestRealTime) {
    // Built fresh, not copied from the current timeouts, with a reply read deadline of 100 ms.
    Timeouts timeouts;
    timeouts.replyRead = 100ms;
    Timeouts::setForTesting(timeouts);
    Settings::instance().directSocks5Disabled = true;
    // Per requester: expected hard closes, reports, health-check requests and the refusal code the
    // tunnel carries.
    const struct {
        Requester requester;
        int closedConnections;
        int callbackCalls;
        int healthChecks;
        uint8_t refusal;
    } cases[] = {
        {Requester::Client, 0, 0, 1, 0x06},
        {Requester::HealthTest, 1, 1, 0, 0},
    };
    // Each case resets the counters and gets its own connection and upstream.
    for (const auto& c : cases) {
        callbackCalls = 0;
        dials = 0;
        // A responder that never answers, so only the reply read deadline can end the attempt.
        auto connection = std::make_shared<FakeConnection>([](test::MemoryStream&, const std::string&) {});
        auto upstream = makeUpstream({connection});
        std::atomic<int> healthChecks{0};
        // Counts how often the upstream asks for a health check.
        upstream->setHealthCheck([&] { ++healthChecks; });
        const auto began = std::chrono::steady_clock::now();
        const Tunnel tunnel = request(upstream, kRequest, c.requester);
        EXPECT_FALSE(tunnel);
        EXPECT_EQ(tunnel.refusal, c.refusal);
        // The attempt lasted at least the 100 ms deadline, minus 5 ms of slack.
        EXPECT_GE(std::chrono::steady_clock::now() - began, 95ms);
        EXPECT_EQ(connection->opened.load(), 1);  // no retry
        EXPECT_EQ(connection->closed.load(), c.closedConnections);
        EXPECT_EQ(callbackCalls.load(), c.callbackCalls);
        EXPECT_EQ(healthChecks.load(), c.healthChecks);
    }
}

// Replies 03 to 06 may speak of the client's destination: one attempt, the
// reply for the client, and the health check instead of a failure report.
// The health test's own such reply counts against the upstream.
TEST_F(UpstreamTest, RepliesThatMaySpeakOfTheDestinationAskForTheHealthCheck) {
    Settings::instance().directSocks5Disabled = true;
    // Each of the four codes is tried once for a client and once for a health test.
    for (const uint8_t rep : {0x03, 0x04, 0x05, 0x06}) {
        for (const Requester requester : {Requester::Client, Requester::HealthTest}) {
            SCOPED_TRACE(std::to_string(rep) + (requester == Requester::Client ? " client" : " health test"));
            const bool client = requester == Requester::Client;
            callbackCalls = 0;
            dials = 0;
            auto connection = std::make_shared<FakeConnection>(answer(bytes({5, rep, 0, 1, 0, 0, 0, 0, 0, 0})));
            auto upstream = makeUpstream({connection});
            std::atomic<int> healthChecks{0};
            upstream->setHealthCheck([&] { ++healthChecks; });
            const Tunnel tunnel = request(upstream, kRequest, requester);
            EXPECT_FALSE(tunnel);
            EXPECT_EQ(tunnel.refusal, rep);
            // A client gets one attempt and a health check; a health test gets the full three
            // attempts and one report. Neither case closes the connection.
            EXPECT_EQ(connection->opened.load(), client ? 1 : 3);
            EXPECT_EQ(callbackCalls.load(), client ? 0 : 1);
            EXPECT_EQ(healthChecks.load(), client ? 1 : 0);
            EXPECT_EQ(connection->closed.load(), 0);
        }
    }
}

// --- Dials ---------------------------------------------------------------------------

TEST_F(UpstreamTest, TwoSimultaneousRequestsMakeOneDial) {
    // The 100 ms dial delay keeps the first request's dial pending while the second request
    // arrives.
    dialDelay = 100ms;
    auto connection = std::make_shared<FakeConnection>(answer(kSuccess));
    // Queued twice, so a second dial would also succeed. A count of 1 therefore shows the dial was
    // shared, not that a second dial failed.
    auto upstream = makeUpstream({connection, connection});
    auto first = test::startOn(test::newStrand(), upstream->GetProxyConnectionAuth(ProxyContext{}, kRequest));
    auto second = test::startOn(test::newStrand(), upstream->GetProxyConnectionAuth(ProxyContext{}, kRequest));
    EXPECT_TRUE(first.get());
    EXPECT_TRUE(second.get());
    EXPECT_EQ(dials.load(), 1);
    // One connection, with one stream per request.
    EXPECT_EQ(connection->opened.load(), 2);
}

// A health test of a port no client has used dials the connection for
// itself: once it has its tunnel the connection is let go, to close when
// that tunnel ends, and the next request dials anew. A connection a client
// dialled stays, and so does one a client asked for while the test dialled.
TEST_F(UpstreamTest, AHealthTestLetsGoOfTheConnectionItDialledForItselfAlone) {
    auto tested = std::make_shared<FakeConnection>(answer(kSuccess));
    auto used = std::make_shared<FakeConnection>(answer(kSuccess));
    auto upstream = makeUpstream({tested, used});
    // The health test dials `tested` for itself; once its tunnel is made, the connection is
    // released and marked to close when idle.
    ASSERT_TRUE(request(upstream, kRequest, Requester::HealthTest));
    EXPECT_EQ(upstream->cachedConnection(), nullptr);
    EXPECT_EQ(tested->closedWhenIdle.load(), 1);
    // The streamed message appears only on failure and names what a hard close would mean.
    EXPECT_EQ(tested->closed.load(), 0) << "the test's own tunnel broke";

    // The client dials `used`, and the following health test reuses it, so 2 dials in all and
    // `used` stays cached.
    ASSERT_TRUE(request(upstream));
    ASSERT_TRUE(request(upstream, kRequest, Requester::HealthTest));
    EXPECT_EQ(dials.load(), 2);
    EXPECT_EQ(upstream->cachedConnection(), used);
    EXPECT_EQ(used->closedWhenIdle.load(), 0);

    dials = 0;
    // A new upstream with a slow dial, for a health test whose dial a client joins.
    dialDelay = 100ms;
    auto shared = std::make_shared<FakeConnection>(answer(kSuccess));
    auto fresh = makeUpstream({shared});
    auto testing = test::startOn(test::newStrand(), fresh->GetProxyConnectionAuth(ProxyContext{}, kRequest, nullptr,
                                                                                  Requester::HealthTest));
    // Waits until the health test's dial has begun, so the client request arrives while that dial
    // is pending.
    ASSERT_TRUE(test::eventually([&] { return dials.load() == 1; }));  // the test dials
    auto client = test::startOn(test::newStrand(), fresh->GetProxyConnectionAuth(ProxyContext{}, kRequest));
    EXPECT_TRUE(testing.get());
    EXPECT_TRUE(client.get());
    // Because a client asked for it, the connection the test dialled stays cached.
    EXPECT_EQ(fresh->cachedConnection(), shared);
    EXPECT_EQ(shared->closedWhenIdle.load(), 0);
}

TEST_F(UpstreamTest, AStreamOpenThatFailsForgetsTheConnectionAndClosesItOnceIdle) {
    auto stuck = std::make_shared<FakeConnection>(answer(kSuccess));
    // Every stream open on `stuck` fails, which makes the upstream dial again.
    stuck->openFails = true;
    auto fresh = std::make_shared<FakeConnection>(answer(kSuccess));
    auto upstream = makeUpstream({stuck, fresh});
    ASSERT_TRUE(request(upstream));
    EXPECT_EQ(dials.load(), 2);
    // The existing comment covers the hard-close count; closedWhenIdle shows the forgotten
    // connection is only closed once idle.
    EXPECT_EQ(stuck->closed.load(), 0);  // streams already on it go on
    EXPECT_EQ(stuck->closedWhenIdle.load(), 1);
    EXPECT_EQ(upstream->cachedConnection(), fresh);
}

TEST_F(UpstreamTest, AFailedDialCachesNothingAndTheDirectPathFollowsWhenAllowed) {
    test::FakeSocksServer direct;
    // The empty queue makes every QUIC dial return nullptr, which leaves only the direct path to
    // the fake server.
    auto upstream = makeUpstream({}, direct.url());
    auto tunnel = request(upstream);
    ASSERT_TRUE(tunnel);
    EXPECT_EQ(dials.load(), 1);
    EXPECT_EQ(upstream->cachedConnection(), nullptr);
    // The fake server saw the upstream's login as "user:pw".
    EXPECT_EQ(direct.logins(), std::vector<std::string>{"user:pw"});
    ASSERT_EQ(direct.requests().size(), 1u);
    EXPECT_EQ(direct.requests().front(), kRequest);
    // Ends the tunnel before the second request.
    tunnel.stream->close();

    ASSERT_TRUE(request(upstream));
    // The failed dial cached nothing, so the next request dials again.
    EXPECT_EQ(dials.load(), 2);  // dials again
}

TEST_F(UpstreamTest, EitherServiceFlagForbidsTheDirectPath) {
    test::FakeSocksServer direct;
    for (int flag = 0; flag < 2; ++flag) {
        // Reset on each pass, so only one of the two flags is set at a time.
        Settings::instance().resetForTesting();
        (flag == 0 ? Settings::instance().directSocks5Disabled : Settings::instance().upstreamMultiplexing) = true;
        auto upstream = makeUpstream({}, direct.url());
        EXPECT_FALSE(request(upstream));
    }
    // Neither flag let a single direct connection through.
    EXPECT_EQ(direct.connections(), 0);
}

TEST_F(UpstreamTest, AfterReset105TheRetryTakesTheDirectPath) {
    test::FakeSocksServer direct;
    auto connection = std::make_shared<FakeConnection>(failWith(streamResetError(105)));
    auto upstream = makeUpstream({connection}, direct.url());
    // Reset 105 sets Socks5Only, and the retry succeeds on the direct server: one QUIC stream, one
    // direct connection.
    ASSERT_TRUE(request(upstream));
    EXPECT_TRUE(upstream->Socks5Only.load());
    EXPECT_EQ(connection->opened.load(), 1);
    EXPECT_EQ(direct.connections(), 1);
}

// The direct path opens an upstream socket for a client only when its
// connection may hold one more descriptor: another account's client past
// their share gets REP 0x02 without a connection to the upstream, which is
// not blamed for it (no second attempt, no report); the user's client past
// that share gets its tunnel.
TEST_F(UpstreamTest, AClientPastItsAccountsShareGetsNoDirectConnectionAndTheUpstreamIsNotBlamed) {
    // Skipped, with the helper's reason, when no other account can be used.
    if (const auto why = test::otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    test::FakeSocksServer direct;
    auto upstream = makeUpstream({}, direct.url());
    asio::io_context appIo;
    const auto strand = test::newStrand();
    // Passes the client's stream as the last argument, so the upstream can judge that client's
    // descriptor share.
    const auto requestFor = [&](const std::shared_ptr<TcpStream>& client) {
        return test::runOn(strand, upstream->GetProxyConnectionAuth(ProxyContext{}, kRequest, nullptr,
                                                                   Requester::Client, client));
    };

    auto nobodys = test::placedClientAtTheShare(test::kNobody, strand, appIo);
    ASSERT_TRUE(nobodys);
    const Tunnel refused = requestFor(nobodys->stream);
    EXPECT_FALSE(refused);
    EXPECT_TRUE(refused.overShare);
    EXPECT_EQ(refused.refusal, kReplyNotAllowed);
    EXPECT_EQ(direct.connections(), 0);
    // The streamed messages say what a failure here would mean: no second dial and no report.
    EXPECT_EQ(dials.load(), 1) << "tried again";
    EXPECT_EQ(callbackCalls.load(), 0) << "the upstream was reported";

    auto users = test::placedClientAtTheShare(::geteuid(), strand, appIo);
    ASSERT_TRUE(users);
    const Tunnel tunnel = requestFor(users->stream);
    ASSERT_TRUE(tunnel) << "the user's client past the share";
    EXPECT_EQ(direct.connections(), 1);
    tunnel.stream->close();
    // Returns the reserve to its empty value so later tests start without it.
    setReserveForTesting({});
}

TEST_F(UpstreamTest, AClosedUpstreamFailsEveryAttemptThenReports) {
    auto connection = std::make_shared<FakeConnection>(answer(kSuccess));
    auto upstream = makeUpstream({connection});
    // Set non-zero so the test can show that Close clears it.
    upstream->ServerRecjected = 5;
    upstream->Close();
    EXPECT_EQ(upstream->ServerRecjected.load(), 0);
    // A closed upstream never dials, and its failed request reports once.
    EXPECT_FALSE(request(upstream));
    EXPECT_EQ(dials.load(), 0);
    EXPECT_EQ(callbackCalls.load(), 1);
}

TEST_F(UpstreamTest, UpdateProxyInfoClosesTheCachedConnectionAndResetsRefusals) {
    auto first = std::make_shared<FakeConnection>(answer(kSuccess));
    auto second = std::make_shared<FakeConnection>(answer(kSuccess));
    auto upstream = makeUpstream({first, second});
    ASSERT_TRUE(request(upstream));
    // Set non-zero so the test can show that UpdateProxyInfo clears it.
    upstream->ServerRecjected = 7;
    upstream->UpdateProxyInfo("127.0.0.2:9", Credentials{"other", "secret", ""});
    // The cached connection is hard-closed, not closed once idle.
    EXPECT_EQ(first->closed.load(), 1);
    EXPECT_EQ(upstream->ServerRecjected.load(), 0);
    EXPECT_EQ(upstream->proxyUrlSnapshot(), "127.0.0.2:9");
    ASSERT_TRUE(request(upstream));
    // The next request dials the second queued connection.
    EXPECT_EQ(upstream->cachedConnection(), second);
}

// --- A replaced upstream ------------------------------------------------------------------

// Another connection's failure replaced the upstream while this request was
// on the old one: the old one's refusal is no news, the replacement is tried.
TEST_F(UpstreamTest, AFailureOfAnUpstreamReplacedMeanwhileIsTriedOnTheReplacementWithoutReport) {
    // Declared first so the responder can capture it by reference; it is assigned only after
    // makeUpstream returns.
    std::shared_ptr<Upstream> upstream;
    auto old = std::make_shared<FakeConnection>([&upstream](test::MemoryStream& stream, const std::string&) {
        // While the request waits on the old upstream, the responder repoints it and then fails
        // the read with close code 100.
        upstream->UpdateProxyInfo(kReplacementUrl, kReplacementLogin);
        stream.failReadsHere(applicationCloseError(100));
    });
    auto replacement = std::make_shared<FakeConnection>(answer(kSuccess));
    upstream = makeUpstream({old, replacement});
    ASSERT_TRUE(request(upstream));
    EXPECT_EQ(callbackCalls.load(), 0);
    // The refusal belongs to the old upstream, so neither a report nor ServerRecjected records it.
    EXPECT_EQ(upstream->ServerRecjected.load(), 0);  // the replacement is not refused
    EXPECT_EQ(replacement->closed.load(), 0);
    EXPECT_EQ(upstream->cachedConnection(), replacement);
}

// Requests that fail together wait for the first one's report: its
// replacement answers them all, with one refresh.
TEST_F(UpstreamTest, FailuresAtOnceShareTheReplacementOfTheFirstReport) {
    // The first report acts as a refresh and repoints the upstream to kReplacementUrl.
    refreshes = 1;
    // The old connection answers nothing until all three requests are on it;
    // then it fails them together.
    auto old = std::make_shared<FakeConnection>([](test::MemoryStream&, const std::string&) {});
    auto replacement = std::make_shared<FakeConnection>(answer(kSuccess));
    auto upstream = makeUpstream({old, replacement});
    std::vector<std::future<Tunnel>> requests;
    for (int i = 0; i < 3; ++i) {
        requests.push_back(
            test::startOn(test::newStrand(), upstream->GetProxyConnectionAuth(ProxyContext{}, kRequest)));
    }
    // Waits until all three requests have a stream on the old connection.
    EXPECT_TRUE(test::eventually([&old] {
        std::lock_guard lock(old->mutex);
        return old->streams.size() == 3;
    }));
    {
        std::lock_guard lock(old->mutex);
        // Fails all three reads together under the connection's lock.
        for (const auto& stream : old->streams) stream->failReads(applicationCloseError(100));
    }
    for (auto& tunnel : requests) EXPECT_TRUE(tunnel.get());
    // One report for three failures, and all three requests succeed on the replacement.
    EXPECT_EQ(callbackCalls.load(), 1);
    EXPECT_EQ(old->opened.load(), 3);
    EXPECT_EQ(replacement->opened.load(), 3);
    EXPECT_EQ(replacement->closed.load(), 0);
    EXPECT_EQ(upstream->proxyUrlSnapshot(), kReplacementUrl);
}

// --- The direct path's handshake ----------------------------------------------------------

struct HandshakeCase {
    // Rows give the fake server's greeting and login replies and the expected error text.
    std::string label;
    std::string greetingReply;
    std::string loginReply;
    // An empty error means the handshake must succeed.
    std::string error;
};

class DirectHandshakeTest : public UpstreamTest, public ::testing::WithParamInterface<HandshakeCase> {};

TEST_P(DirectHandshakeTest, ReportsEachFaultWithItsText) {
    const auto& c = GetParam();
    test::FakeSocksServer::Script script;
    script.greetingReply = c.greetingReply;
    script.loginReply = c.loginReply;
    test::FakeSocksServer server(script);
    // Dials the direct path and then authenticates. A dial failure returns its error; otherwise
    // the dialled stream is closed and the login's result is returned.
    auto attempt = [](std::string url) -> asio::awaitable<Expected<void, Failure>> {
        auto dialing = dialDirect(url);
        auto dialed = co_await std::move(dialing);
        if (!dialed) co_return Unexpected{dialed.error()};
        auto authenticating = authTCPConn(*dialed, Credentials{"user", "pw", ""});
        auto result = co_await std::move(authenticating);
        (*dialed)->close();
        co_return result;
    };
    auto result = test::runOn(test::newStrand(), attempt(server.url()));
    if (c.error.empty()) {
        // On failure the error text is printed, to show which step refused.
        EXPECT_TRUE(result.has_value()) << result.error().text;
    } else {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().text, c.error);
    }
}

// A greeting reply with method byte 0 or 2 is accepted, while 0xFF is refused. A login status is
// printed in lowercase hex, so 0x2A shows as "2a".
INSTANTIATE_TEST_SUITE_P(
    Replies, DirectHandshakeTest,
    ::testing::Values(
        HandshakeCase{"accepted", bytes({5, 2}), bytes({1, 0}), ""},
        HandshakeCase{"any_method_byte", bytes({5, 0}), bytes({1, 0}), ""},
        HandshakeCase{"no_method", bytes({5, 0xFF}), "", "failed: no acceptable authentication method"},
        HandshakeCase{"greeting_of_3", bytes({5, 2, 0}), "", "failed: unexpected response packet size: 3"},
        HandshakeCase{"login_of_3", bytes({5, 2}), bytes({1, 0, 0}), "proxy: unexpected response packet size: 3"},
        HandshakeCase{"refused", bytes({5, 2}), bytes({1, 1}), "PROXY: authentication failed: status=1"},
        HandshakeCase{"refused_hex", bytes({5, 2}), bytes({1, 0x2A}), "PROXY: authentication failed: status=2a"}),
    [](const auto& info) { return info.param.label; });

TEST_F(UpstreamTest, ARefusedDirectLoginRefusesTheQuicPathWithoutRetry) {
    test::FakeSocksServer::Script script;
    script.loginReply = bytes({1, 1});
    test::FakeSocksServer direct(script);
    auto upstream = makeUpstream({}, direct.url());
    EXPECT_FALSE(request(upstream));
    // A refused direct login sets ServerRecjected to 100000, makes one direct connection and one
    // report, and is not retried.
    EXPECT_EQ(upstream->ServerRecjected.load(), 100000);
    EXPECT_EQ(direct.connections(), 1);
    EXPECT_EQ(callbackCalls.load(), 1);
}

// An upstream that takes the direct connection and never answers the
// greeting holds the client only until the login's deadline; then the series
// goes on as after any other handshake fault.
TEST_F(UpstreamTest, ASilentDirectUpstreamEndsTheAttemptAtTheLoginDeadline) {
    // Copied from the current timeouts, so SetUp's 5 ms pauses stay; only the login deadline
    // changes.
    Timeouts timeouts = Timeouts::current();
    timeouts.directLogin = 200ms;
    Timeouts::setForTesting(timeouts);
    test::LoopbackListener silent;  // the kernel accepts; nobody ever reads or answers

    auto upstream = makeUpstream({}, "127.0.0.1:" + std::to_string(silent.port()));
    auto pending = test::startOn(test::newStrand(), upstream->GetProxyConnectionAuth(ProxyContext{}, kRequest));
    // The 30 s guard turns a hang into a failure instead of blocking the run.
    ASSERT_EQ(pending.wait_for(30s), std::future_status::ready) << "the attempt never ended";
    EXPECT_FALSE(pending.get());
    // Each attempt dials QUIC first, which yields nullptr from the empty queue, and then uses the
    // direct path.
    EXPECT_EQ(dials.load(), 3);          // three attempts, each ended by the deadline
    EXPECT_EQ(callbackCalls.load(), 1);  // then the failure is reported
}

// Real time: the second TCP connect waits a second.
TEST_F(UpstreamTest, TheDirectPathTriesTheConnectTwiceOneSecondApart) {
    // Default timeouts, since the real one-second pause is measured.
    Timeouts::resetForTesting();
    // A return of 0 means no refusing port could be found.
    const uint16_t closedPort = test::refusingPort();
    ASSERT_NE(closedPort, 0);
    const auto began = std::chrono::steady_clock::now();
    auto dialed = test::runOn(test::newStrand(), dialDirect("127.0.0.1:" + std::to_string(closedPort)));
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_FALSE(dialed);
    EXPECT_EQ(dialed.error().code, asio::error::connection_refused);
    // At least about one second, with 10 ms of slack, and under 3 s.
    EXPECT_GE(took, 990ms);
    EXPECT_LT(took, 3s);
}

}  // namespace
}  // namespace zantaro::core::proxy
