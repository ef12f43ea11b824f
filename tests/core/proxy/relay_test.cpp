#include "proxy/relay.h"
#include "proxy/copy_loop.h"
#include "proxy/errors.h"
#include "proxy/pipe_pool.h"
#include "utils/buffer_pool.h"
#include "support/core_async.h"
#include "support/memory_stream.h"
#include "support/other_account.h"
#include "support/placed_client.h"
#include "support/socket_pair.h"
#include "timeouts.h"
#include "utils/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zantaro::core::proxy {
namespace {

using namespace std::chrono_literals;
using test::makeSocketPair;
using test::readExactly;
using test::readToEnd;
using test::tcp;
using test::writeAll;

class RelayTest : public ::testing::Test {
protected:
    void SetUp() override {
        Timeouts::resetForTesting();
        clock::resetForTesting();
        account->SessionTime = clock::nowMs();
    }
    void TearDown() override {
        Timeouts::resetForTesting();
        clock::resetForTesting();
    }

    std::future<RelayEnd> start(StreamPtr client, StreamPtr upstream) {
        return test::startOn(strand, IoBindPool(account, std::move(client), std::move(upstream)));
    }

    test::Strand strand = test::newStrand();
    asio::io_context appIo;
    std::shared_ptr<TrafficAccount> account = std::make_shared<TrafficAccount>();
};

TEST_F(RelayTest, CountersMatchTheBytesMovedEachWay) {
    auto client = makeSocketPair(strand, appIo);
    auto upstream = makeSocketPair(strand, appIo);
    auto relay = start(client.stream, upstream.stream);

    writeAll(client.app, std::string(10000, 'd'));
    EXPECT_EQ(readExactly(upstream.app, 10000), std::string(10000, 'd'));
    writeAll(upstream.app, std::string(3000, 'u'));
    EXPECT_EQ(readExactly(client.app, 3000), std::string(3000, 'u'));
    client.app.shutdown(tcp::socket::shutdown_send);
    upstream.app.shutdown(tcp::socket::shutdown_send);

    ASSERT_EQ(relay.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(account->Download.load(), 10000);
    EXPECT_EQ(account->Upload.load(), 3000);
    EXPECT_EQ(account->Stream.load(), 1);
}

// A client that closes only its sending side still gets the whole answer,
// however long the upstream takes (the FIN is passed on, not taken as the end).
TEST_F(RelayTest, HalfCloseCarriesTheAnswerBack) {
    auto client = makeSocketPair(strand, appIo);
    auto upstream = makeSocketPair(strand, appIo);
    auto relay = start(client.stream, upstream.stream);

    writeAll(client.app, "request");
    client.app.shutdown(tcp::socket::shutdown_send);
    EXPECT_EQ(readToEnd(upstream.app), "request");  // the FIN arrived too

    std::this_thread::sleep_for(200ms);  // well past the 50 ms grace
    writeAll(upstream.app, "the whole answer");
    upstream.app.shutdown(tcp::socket::shutdown_send);
    EXPECT_EQ(readToEnd(client.app), "the whole answer");

    ASSERT_EQ(relay.wait_for(5s), std::future_status::ready);
    const auto end = relay.get();
    EXPECT_TRUE(end.readSide);
    EXPECT_EQ(end.error, asio::error::eof);
}

TEST_F(RelayTest, UpstreamThatFinishesFirstStillHearsTheClient) {
    auto client = makeSocketPair(strand, appIo);
    auto upstream = makeSocketPair(strand, appIo);
    auto relay = start(client.stream, upstream.stream);

    writeAll(upstream.app, "bye");
    upstream.app.shutdown(tcp::socket::shutdown_send);
    EXPECT_EQ(readToEnd(client.app), "bye");
    writeAll(client.app, "late words");
    client.app.shutdown(tcp::socket::shutdown_send);
    EXPECT_EQ(readToEnd(upstream.app), "late words");

    ASSERT_EQ(relay.wait_for(5s), std::future_status::ready);
    const auto end = relay.get();
    EXPECT_TRUE(end.readSide);
    EXPECT_EQ(end.fromClient, 10u);
    EXPECT_EQ(end.toClient, 3u);
}

// On an error the other direction gets a grace (50 ms unless set) to deliver
// what is on its way. The test stretches the grace to a second, so a loaded
// machine cannot blur "within the grace" and "after it".
TEST_F(RelayTest, AfterAnErrorTheOtherWayHasItsGraceToDeliverRealTime) {
    EXPECT_EQ(Timeouts{}.relayEndWait, 50ms);
    Timeouts timeouts;
    timeouts.relayEndWait = 1s;
    Timeouts::setForTesting(timeouts);
    auto client = makeSocketPair(strand, appIo);
    auto upstream = std::make_shared<test::MemoryStream>(strand);
    upstream->failWrites(asio::error::connection_reset);
    auto relay = start(client.stream, upstream);

    const auto began = std::chrono::steady_clock::now();
    writeAll(client.app, "x");  // its write upstream fails: the relay is ending
    std::thread feeder([&] {
        std::this_thread::sleep_for(10ms);
        upstream->feed("early");
        std::this_thread::sleep_for(3s);
        upstream->feed("late");
    });
    EXPECT_EQ(readToEnd(client.app), "early");
    const auto waited = std::chrono::steady_clock::now() - began;
    feeder.join();

    ASSERT_EQ(relay.wait_for(5s), std::future_status::ready);
    const auto end = relay.get();
    EXPECT_FALSE(end.readSide);
    EXPECT_EQ(end.error, asio::error::connection_reset);
    EXPECT_GE(waited, 900ms);
    EXPECT_LT(waited, 3s);
    EXPECT_GE(upstream->closeCount(), 1);
}

TEST_F(RelayTest, ADestinationThatTakesPartOfAWriteEndsWithShortWrite) {
    auto client = makeSocketPair(strand, appIo);
    auto upstream = std::make_shared<test::MemoryStream>(strand);
    upstream->acceptAtMost(3);
    auto relay = start(client.stream, upstream);

    writeAll(client.app, "0123456789");
    ASSERT_EQ(relay.wait_for(5s), std::future_status::ready);
    const auto end = relay.get();
    EXPECT_FALSE(end.readSide);
    EXPECT_EQ(end.error, ProxyErrc::short_write);
    EXPECT_EQ(end.error.message(), "short write");
    EXPECT_EQ(account->Download.load(), 3);
}

TEST_F(RelayTest, AHalfClosedRelayWithNoTrafficEndsAfterItsIdleTimeRealTime) {
    Timeouts timeouts;
    timeouts.halfClosedIdle = 150ms;
    Timeouts::setForTesting(timeouts);
    auto client = makeSocketPair(strand, appIo);
    auto upstream = makeSocketPair(strand, appIo);
    auto relay = start(client.stream, upstream.stream);

    const auto began = std::chrono::steady_clock::now();
    client.app.shutdown(tcp::socket::shutdown_send);
    ASSERT_EQ(relay.wait_for(5s), std::future_status::ready);
    const auto lasted = std::chrono::steady_clock::now() - began;
    EXPECT_GE(lasted, 140ms);
    EXPECT_LT(lasted, 2s);
    EXPECT_TRUE(test::peerClosed(client.app, 1s));
}

TEST_F(RelayTest, AtMostOneReportPerIntervalWhenRelaysEnd) {
    std::atomic<int> reports{0};
    account->handlerTriggerAction = [&] { ++reports; };

    auto runOneRelay = [&] {
        auto client = makeSocketPair(strand, appIo);
        auto upstream = makeSocketPair(strand, appIo);
        auto relay = start(client.stream, upstream.stream);
        client.app.shutdown(tcp::socket::shutdown_send);
        upstream.app.shutdown(tcp::socket::shutdown_send);
        ASSERT_EQ(relay.wait_for(5s), std::future_status::ready);
    };

    ASSERT_NO_FATAL_FAILURE(runOneRelay());  // within 60 s of the instance's start
    EXPECT_EQ(reports.load(), 0);

    const int64_t before = account->SessionTime.load();
    clock::advanceForTesting(60001);
    ASSERT_NO_FATAL_FAILURE(runOneRelay());
    EXPECT_EQ(reports.load(), 1);
    EXPECT_GE(account->SessionTime.load(), before + 60001);
    EXPECT_LE(account->SessionTime.load(), clock::nowMs());

    clock::advanceForTesting(30000);
    ASSERT_NO_FATAL_FAILURE(runOneRelay());
    EXPECT_EQ(reports.load(), 1);
}

TEST_F(RelayTest, ReportIntervalRealTime) {
    Timeouts timeouts;
    timeouts.reportInterval = 100ms;
    Timeouts::setForTesting(timeouts);
    std::atomic<int> reports{0};
    account->handlerTriggerAction = [&] { ++reports; };
    account->SessionTime = clock::nowMs();
    std::this_thread::sleep_for(150ms);

    auto client = makeSocketPair(strand, appIo);
    auto upstream = makeSocketPair(strand, appIo);
    auto relay = start(client.stream, upstream.stream);
    client.app.close();
    upstream.app.close();
    ASSERT_EQ(relay.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(reports.load(), 1);
}

std::string pattern(size_t size, size_t seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + seed) % 251);
    return bytes;
}

// Both ways at once, each far beyond what the sockets, a bulk buffer and a
// pipe (grown or not) hold: a relay that waits on one direction's write while
// the other starves, or that loses or reorders bytes when it changes buffers
// or between the socket and its pipe, fails here.
TEST_F(RelayTest, BothWaysAtOnceArriveWholeAndInOrder) {
    const auto grownBefore = PipePool::instance().grown();
    const auto bulkTakenBefore = BufferPool::bulk().taken();
    const auto bulkInUseBefore = BufferPool::bulk().inUse();
    auto client = makeSocketPair(strand, appIo);
    auto upstream = makeSocketPair(strand, appIo);
    auto relay = start(client.stream, upstream.stream);

    const std::string up = pattern(6 << 20, 1);
    const std::string down = pattern(5 << 20, 2);
    std::string gotUp;
    std::string gotDown;
    std::thread upWriter([&] {
        writeAll(client.app, up);
        client.app.shutdown(tcp::socket::shutdown_send);
    });
    std::thread downWriter([&] {
        writeAll(upstream.app, down);
        upstream.app.shutdown(tcp::socket::shutdown_send);
    });
    std::thread upReader([&] { gotUp = test::readToEnd(upstream.app, 10s); });
    gotDown = test::readToEnd(client.app, 10s);
    upWriter.join();
    downWriter.join();
    upReader.join();

    EXPECT_TRUE(gotUp == up) << "upload: " << gotUp.size() << " of " << up.size() << " bytes, or out of order";
    EXPECT_TRUE(gotDown == down) << "download: " << gotDown.size() << " of " << down.size() << " bytes";
    ASSERT_EQ(relay.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(relay.get().error, asio::error::eof);
    EXPECT_EQ(account->Download.load(), static_cast<int64_t>(up.size()));
    EXPECT_EQ(account->Upload.load(), static_cast<int64_t>(down.size()));
    // The upload moved in large buffers and gave them all back; the pipes
    // that grew for the download went back at their usual size.
    EXPECT_GT(BufferPool::bulk().taken(), bulkTakenBefore);
    EXPECT_TRUE(test::eventually([&] { return BufferPool::bulk().inUse() == bulkInUseBefore; }));
    EXPECT_EQ(PipePool::instance().grown(), grownBefore);
}

// With every bulk buffer in use elsewhere, a bulk transfer carries on with a
// small buffer: nothing is lost and nothing waits for a large one.
TEST_F(RelayTest, ABulkTransferFindingNoLargeBufferToSpareUsesASmallOne) {
    std::vector<BufferPool::Buffer> elsewhere;
    while (auto large = BufferPool::bulk().take()) elsewhere.push_back(std::move(large));
    ASSERT_EQ(BufferPool::bulk().inUse(), BufferPool::kMaxBulkInUse);
    const auto bulkTakenBefore = BufferPool::bulk().taken();
    auto client = makeSocketPair(strand, appIo);
    auto upstream = makeSocketPair(strand, appIo);
    auto relay = start(client.stream, upstream.stream);

    const std::string up = pattern(3 << 20, 3);
    std::thread upWriter([&] {
        writeAll(client.app, up);
        client.app.shutdown(tcp::socket::shutdown_send);
    });
    const std::string gotUp = test::readToEnd(upstream.app, 10s);
    upWriter.join();
    EXPECT_TRUE(gotUp == up) << gotUp.size() << " of " << up.size() << " bytes, or out of order";
    EXPECT_EQ(BufferPool::bulk().taken(), bulkTakenBefore);
    upstream.app.shutdown(tcp::socket::shutdown_send);
    ASSERT_EQ(relay.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(account->Download.load(), static_cast<int64_t>(up.size()));
}

// Bytes a handshake reader put back go out first, then what the socket brings.
TEST_F(RelayTest, BytesPutBackByTheHandshakeGoFirst) {
    auto client = makeSocketPair(strand, appIo);
    auto upstream = makeSocketPair(strand, appIo);
    client.stream->unread("early ");
    auto relay = start(client.stream, upstream.stream);

    writeAll(client.app, "late");
    client.app.shutdown(tcp::socket::shutdown_send);
    EXPECT_EQ(readToEnd(upstream.app), "early late");
    upstream.app.shutdown(tcp::socket::shutdown_send);
    ASSERT_EQ(relay.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(account->Download.load(), 10);
}

TEST_F(RelayTest, AnUpstreamResetEndsTheRelayAndClosesTheClient) {
    auto client = makeSocketPair(strand, appIo);
    auto upstream = makeSocketPair(strand, appIo);
    auto relay = start(client.stream, upstream.stream);

    writeAll(client.app, "hello");
    EXPECT_EQ(readExactly(upstream.app, 5), "hello");
    test::resetConnection(upstream.app);
    ASSERT_EQ(relay.wait_for(5s), std::future_status::ready);
    EXPECT_NE(relay.get().error, asio::error::eof);
    EXPECT_TRUE(test::peerClosed(client.app, 2s));
}

// Once the bytes are through, an open but idle tunnel holds no buffer and no
// pipe, however many tunnels wait: after a few bytes each way (which never
// take a large buffer), and after a bulk upload (which does, and gives it
// back before it waits).
TEST_F(RelayTest, AnIdleTcpRelayHoldsNoBufferAndNoPipe) {
    struct Case {
        const char* name;
        std::string up;
        bool bulk;
    };
    for (const auto& c : {Case{"a few bytes", "ping", false}, Case{"a bulk upload", pattern(2 << 20, 4), true}}) {
        SCOPED_TRACE(c.name);
        const auto before = BufferPool::instance().inUse();
        const auto pipesBefore = PipePool::instance().inUse();
        const auto bulkBefore = BufferPool::bulk().inUse();
        const auto bulkTakenBefore = BufferPool::bulk().taken();
        auto client = makeSocketPair(strand, appIo);
        auto upstream = makeSocketPair(strand, appIo);
        auto relay = start(client.stream, upstream.stream);

        std::thread upWriter([&] { writeAll(client.app, c.up); });
        EXPECT_TRUE(readExactly(upstream.app, c.up.size()) == c.up);
        upWriter.join();
        writeAll(upstream.app, "pong");
        EXPECT_EQ(readExactly(client.app, 4), "pong");
        EXPECT_EQ(BufferPool::bulk().taken() > bulkTakenBefore, c.bulk);
        EXPECT_TRUE(test::eventually([&] { return BufferPool::instance().inUse() == before; }));
        EXPECT_TRUE(test::eventually([&] { return BufferPool::bulk().inUse() == bulkBefore; }));
        EXPECT_TRUE(test::eventually([&] { return PipePool::instance().inUse() == pipesBefore; }));
        EXPECT_EQ(relay.wait_for(0s), std::future_status::timeout);

        client.app.shutdown(tcp::socket::shutdown_send);
        upstream.app.shutdown(tcp::socket::shutdown_send);
        ASSERT_EQ(relay.wait_for(5s), std::future_status::ready);
    }
}

// The pipe a relay splices its download through counts with its client's
// descriptors: the user's client, past the share of other accounts, gets it
// and holds it while the download stalls; another account's client past
// that share gets none, and its bytes go through a small buffer instead,
// all of them, in order.
TEST_F(RelayTest, AClientOfAnotherAccountPastItsShareIsRelayedWithoutAPipe) {
    if (const auto why = test::otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    struct Case {
        const char* label;
        uid_t account;
        bool pipe;
    };
    for (const auto& c : {Case{"the user's client", ::geteuid(), true}, Case{"another account's", test::kNobody, false}}) {
        SCOPED_TRACE(c.label);
        auto placed = test::placedClientAtTheShare(c.account, strand, appIo);
        ASSERT_TRUE(placed);
        auto& app = placed->app;
        auto client = placed->stream;
        auto upstream = makeSocketPair(strand, appIo);
        const auto pipesBefore = PipePool::instance().inUse();
        const auto buffersBefore = BufferPool::instance().inUse();
        auto relay = start(client, upstream.stream);

        // The client reads nothing: the download stalls with bytes on their way.
        const std::string down = pattern(16 << 20, 6);
        std::thread downWriter([&] { writeAll(upstream.app, down); });
        if (c.pipe) {
            EXPECT_TRUE(test::eventually([&] { return PipePool::instance().inUse() > pipesBefore; }));
        } else {
            EXPECT_TRUE(test::eventually([&] { return BufferPool::instance().inUse() > buffersBefore; }));
            EXPECT_EQ(PipePool::instance().inUse(), pipesBefore) << "a pipe past the share";
        }
        const std::optional<std::string> got = readExactly(app, down.size(), 10s);
        downWriter.join();
        EXPECT_TRUE(got == down) << (got ? got->size() : 0) << " of " << down.size() << " bytes, or out of order";

        app.shutdown(tcp::socket::shutdown_send);
        upstream.app.shutdown(tcp::socket::shutdown_send);
        ASSERT_EQ(relay.wait_for(5s), std::future_status::ready);
        setReserveForTesting({});
    }
}

// A bulk read that happens to take exactly what the source had leaves no
// large buffer held while the copy waits for the next bytes.
TEST_F(RelayTest, ABulkCopyThatEmptiesItsSourceExactlyWaitsWithoutABuffer) {
    const auto bulkBefore = BufferPool::bulk().inUse();
    auto src = std::make_shared<test::MemoryStream>(strand);
    auto dst = std::make_shared<test::MemoryStream>(strand);
    // One small read that fills, then one large read that takes the rest.
    const std::string bytes = pattern(BufferPool::kBufferSize + BufferPool::kBulkBufferSize, 5);
    src->feed(bytes);
    auto copying = test::startOn(strand, ioCopyPool(dst.get(), src.get(), [](std::size_t) {}, true));

    ASSERT_TRUE(test::eventually([&] { return dst->written().size() == bytes.size(); }));
    EXPECT_TRUE(test::eventually([&] { return BufferPool::bulk().inUse() == bulkBefore; }));
    src->failReads(asio::error::eof);
    ASSERT_EQ(copying.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(dst->written() == bytes);
}

// A bounded pool hands out no more than its limit at once, and keeps only a
// few of the buffers given back.
TEST(BufferPoolTest, HandsOutUpToItsLimitAndKeepsFewFree) {
    BufferPool pool(64, /*maxFree=*/2, /*maxInUse=*/3);
    std::vector<BufferPool::Buffer> held;
    for (int i = 0; i < 3; ++i) held.push_back(pool.take());
    for (const auto& buffer : held) EXPECT_TRUE(buffer && buffer.size() == 64u);
    EXPECT_FALSE(pool.take());
    EXPECT_EQ(pool.inUse(), 3u);
    held.pop_back();
    EXPECT_TRUE(pool.take());  // one came back, so one goes out again
    held.clear();
    EXPECT_EQ(pool.inUse(), 0u);
    EXPECT_EQ(pool.freeCount(), 2u);
}

TEST_F(RelayTest, AnIdleRelayOverAnotherStreamHoldsNoBuffer) {
    const auto before = BufferPool::instance().inUse();
    auto client = makeSocketPair(strand, appIo);
    auto upstream = std::make_shared<test::MemoryStream>(strand);
    auto relay = start(client.stream, upstream);

    upstream->feed("pong");
    EXPECT_EQ(readExactly(client.app, 4), "pong");
    writeAll(client.app, "ping");
    EXPECT_TRUE(test::eventually([&] { return upstream->written() == "ping"; }));
    EXPECT_TRUE(test::eventually([&] { return BufferPool::instance().inUse() == before; }));
    EXPECT_EQ(relay.wait_for(0s), std::future_status::timeout);

    client.app.shutdown(tcp::socket::shutdown_send);
    upstream->close();
    ASSERT_EQ(relay.wait_for(5s), std::future_status::ready);
}

TEST(BandwidthMonitorTest, AWindowClosesWhenBytesArriveAfterOneSecond) {
    BandwidthMonitor monitor;
    const int64_t t0 = 1'700'000'000'000;
    monitor.AddUpBytes(2000, t0);
    monitor.AddUpBytes(3000, t0 + 500);
    EXPECT_EQ(monitor.LastMaxUpBW(), 0);
    monitor.AddUpBytes(1000, t0 + 1200);
    EXPECT_EQ(monitor.LastMaxUpBW(), 6000);
    // The new window opened at 1200 ms with nothing in it.
    monitor.AddUpBytes(0, t0 + 2200);
    EXPECT_EQ(monitor.LastMaxUpBW(), 6000);
    // A 1999 ms window counts as one second; peaks only go up.
    monitor.AddUpBytes(9000, t0 + 2300);
    monitor.AddUpBytes(0, t0 + 4199);
    EXPECT_EQ(monitor.LastMaxUpBW(), 9000);
    monitor.AddUpBytes(100, t0 + 6000);
    monitor.AddUpBytes(0, t0 + 8000);
    EXPECT_EQ(monitor.LastMaxUpBW(), 9000);
    EXPECT_EQ(monitor.LastMaxDownBW(), 0);
}

}  // namespace
}  // namespace zantaro::core::proxy
