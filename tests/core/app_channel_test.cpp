#include "app_channel.h"

#include "mgr/registry.h"
#include "runtime.h"
#include "support/free_ports.h"
#include "support/eventually.h"
#include "support/loopback.h"
#include "timeouts.h"
#include "utils/logger.h"
#include "zantaro_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace zantaro::core::channel {
namespace {

using test::LoopbackListener;
using test::readExactly;
using test::tcp;

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

// Reads one whole frame as raw bytes.
std::optional<std::string> readFrame(tcp::socket& socket) {
    auto header = readExactly(socket, 6);
    if (!header) return std::nullopt;
    const auto* h = reinterpret_cast<const unsigned char*>(header->data());
    const uint32_t size = (uint32_t(h[2]) << 24) | (uint32_t(h[3]) << 16) | (uint32_t(h[4]) << 8) | h[5];
    auto body = readExactly(socket, size);
    if (!body) return std::nullopt;
    return *header + *body;
}

void writeAll(tcp::socket& socket, const std::string& data) {
    boost::asio::write(socket, boost::asio::buffer(data));
}

class AppChannelTest : public ::testing::Test {
protected:
    void TearDown() override {
        StopComunicate();
        log::setSinkForTesting({});
        Timeouts::resetForTesting();
    }

    // The core's log lines from now on.
    void captureLog() {
        log::setSinkForTesting([this](log::Stream, std::string_view line) {
            std::lock_guard lock(logMutex_);
            logLines_.emplace_back(line);
        });
    }
    // How many captured lines hold `part`.
    size_t linesWith(const std::string& part) {
        std::lock_guard lock(logMutex_);
        return static_cast<size_t>(std::count_if(logLines_.begin(), logLines_.end(), [&](const std::string& line) {
            return line.find(part) != std::string::npos;
        }));
    }

    tcp::socket open(const std::string& token = "run-token") {
        EXPECT_EQ(Comunicate(listener.port(), token.data(), static_cast<int64_t>(token.size())), 1);
        auto socket = listener.accept();
        EXPECT_TRUE(socket.has_value());
        return std::move(*socket);
    }

    LoopbackListener listener;

private:
    std::mutex logMutex_;
    std::vector<std::string> logLines_;
};

TEST_F(AppChannelTest, FirstFrameIsAuthWithTheToken) {
    auto socket = open("secret-run-token");
    EXPECT_EQ(readFrame(socket), encodeFrame(PacketType::Auth, "secret-run-token"));
}

TEST_F(AppChannelTest, EachSendFunctionWritesItsFrame) {
    auto socket = open();
    ASSERT_TRUE(readFrame(socket));  // auth

    SendUpdate("{\"index\":60001}");
    SendForwardListCompleted("api");
    SendRestoreDone();
    SendPortStateUpdate("60001");
    SendSettingPortChange("60000:20");
    SendApiState("{\"port\":1}");
    SendHttpError("HTTP Start error");
    SendProxyError("42:bind_port_error@busy");
    SendLog("[Core] RequestListProxy error: x");

    const std::string expected[] = {
        bytes({0x0A, 0xF5, 0, 0, 0, 18, 3}) + "{\"index\":60001}" + bytes({0, 0xF5}),
        bytes({0x0A, 0xF5, 0, 0, 0, 6, 4}) + "api" + bytes({0, 0xF5}),
        bytes({0x0A, 0xF5, 0, 0, 0, 3, 5, 0, 0xF5}),
        bytes({0x0A, 0xF5, 0, 0, 0, 8, 6}) + "60001" + bytes({0, 0xF5}),
        bytes({0x0A, 0xF5, 0, 0, 0, 11, 7}) + "60000:20" + bytes({0, 0xF5}),
        bytes({0x0A, 0xF5, 0, 0, 0, 13, 8}) + "{\"port\":1}" + bytes({0, 0xF5}),
        bytes({0x0A, 0xF5, 0, 0, 0, 19, 101}) + "HTTP Start error" + bytes({0, 0xF5}),
        bytes({0x0A, 0xF5, 0, 0, 0, 26, 102}) + "42:bind_port_error@busy" + bytes({0, 0xF5}),
        bytes({0x0A, 0xF5, 0, 0, 0, 35, 103}) + "[Core] RequestListProxy error: x" + bytes({0, 0xF5}),
    };
    for (const auto& frame : expected) EXPECT_EQ(readFrame(socket), frame);
}

TEST_F(AppChannelTest, ForwardListRequestIsAnsweredWithEveryRecord) {
    auto socket = open();
    ASSERT_TRUE(readFrame(socket));
    writeAll(socket, encodeFrame(PacketType::Auth, bytes({1})));
    writeAll(socket, encodeFrame(PacketType::Update, "please"));
    EXPECT_EQ(readFrame(socket), encodeFrame(PacketType::Update, "null"));
}

TEST_F(AppChannelTest, PacketsBeforeComunicateAreDropped) {
    SendLog("lost");
    SendRestoreDone();
    auto socket = open();
    EXPECT_EQ(readFrame(socket), encodeFrame(PacketType::Auth, "run-token"));
    SendLog("kept");
    EXPECT_EQ(readFrame(socket), encodeFrame(PacketType::Log, "kept"));
}

TEST_F(AppChannelTest, SecondComunicateReplacesTheFirst) {
    auto first = open("first");
    ASSERT_EQ(readFrame(first), encodeFrame(PacketType::Auth, "first"));
    auto second = open("second");
    EXPECT_EQ(readFrame(second), encodeFrame(PacketType::Auth, "second"));
    EXPECT_TRUE(test::peerClosed(first, std::chrono::seconds(5)));
    SendLog("to the second");
    EXPECT_EQ(readFrame(second), encodeFrame(PacketType::Log, "to the second"));
}

// The application's answer may arrive just as the channel is stopped: the
// reader that has it in hand must not outlive the connection it reads
// (the sanitizers see it when it does).
TEST_F(AppChannelTest, StoppingWhileTheApplicationAnswersIsSafe) {
    for (int round = 0; round < 200; ++round) {
        auto socket = open();
        writeAll(socket, encodeFrame(PacketType::Auth, "\x01"));
        StopComunicate();
    }
    auto socket = open("after");
    EXPECT_EQ(readFrame(socket), encodeFrame(PacketType::Auth, "after"));
}

// A Comunicate whose connect fails still answers 1, but leaves no channel:
// the one before it is closed, and packets go nowhere until the next one.
TEST_F(AppChannelTest, ConnectFailureLeavesNoChannel) {
    auto before = open("before");
    ASSERT_EQ(readFrame(before), encodeFrame(PacketType::Auth, "before"));
    const uint16_t closedPort = test::refusingPort();
    ASSERT_NE(closedPort, 0);
    EXPECT_EQ(Comunicate(closedPort, "t", 1), 1);
    SendLog("dropped");                                              // must return normally with nothing to write to
    EXPECT_TRUE(test::peerClosed(before, std::chrono::seconds(5)));  // closed, and "dropped" never came

    auto after = open("after");
    EXPECT_EQ(readFrame(after), encodeFrame(PacketType::Auth, "after"));
    SendLog("kept");
    EXPECT_EQ(readFrame(after), encodeFrame(PacketType::Log, "kept"));  // nothing held back came first
}

// An application that stops reading never loses a completion packet, nor the
// newest port range the local API set: the core closes the channel, says so
// in its log, connects anew with the run's token and sends them there.
TEST_F(AppChannelTest, AStalledApplicationGetsItsCompletionsAndNewestRangeAndApiStateOnANewConnection) {
    captureLog();
    auto stalled = open("run-token");
    // Far more than the queue and both socket buffers hold.
    const std::string filler(1024, 'x');
    for (size_t i = 0; i < 4 * kMaxQueuedFrames; ++i) SendLog(filler);
    SendSettingPortChange("61000:50");
    SendApiState("{\"port\":0,\"waits\":10101}");
    SendForwardListCompleted("batch");
    SendSettingPortChange("62000:10");
    SendApiState("{\"port\":10101,\"waits\":0}");
    SendRestoreDone();

    // The stalled connection is closed; the completions come on the next one,
    // after its auth packet, whatever filler still made it there.
    std::set<uint8_t> completions;
    std::vector<std::string> ranges;
    std::vector<std::string> apiStates;
    for (int connection = 0; connection < 5 && completions.size() < 2; ++connection) {
        auto next = listener.accept(std::chrono::seconds(20));
        ASSERT_TRUE(next.has_value()) << "no new connection after " << connection;
        ASSERT_EQ(readFrame(*next), encodeFrame(PacketType::Auth, "run-token"));
        while (completions.size() < 2) {
            auto frame = readFrame(*next);
            if (!frame) break;  // stalled again while we were not reading: the next connection
            const auto type = static_cast<uint8_t>((*frame)[kHeaderSize]);
            if (type == static_cast<uint8_t>(PacketType::CreateListCompleted)) {
                EXPECT_EQ(*frame, encodeFrame(PacketType::CreateListCompleted, "batch"));
            }
            if (type == static_cast<uint8_t>(PacketType::UpdateSetting)) {
                ranges.push_back(*frame);
                continue;
            }
            if (type == static_cast<uint8_t>(PacketType::ApiState)) {
                apiStates.push_back(*frame);
                continue;
            }
            if (type != static_cast<uint8_t>(PacketType::Log)) completions.insert(type);
        }
    }
    EXPECT_EQ(completions, (std::set<uint8_t>{static_cast<uint8_t>(PacketType::CreateListCompleted),
                                              static_cast<uint8_t>(PacketType::RestoreCompleted)}));
    // Sent before the restore's completion, so here by now.
    ASSERT_FALSE(ranges.empty()) << "the range the local API set was lost";
    EXPECT_EQ(ranges.back(), encodeFrame(PacketType::UpdateSetting, "62000:10"));
    // Where the local API stands, newest last: the window shows what the core does.
    ASSERT_FALSE(apiStates.empty()) << "the local API's state was lost";
    EXPECT_EQ(apiStates.back(), encodeFrame(PacketType::ApiState, "{\"port\":10101,\"waits\":0}"));
    EXPECT_GE(linesWith("app channel: the application stopped reading"), 1u);
}

TEST_F(AppChannelTest, ConcurrentSendersNeverInterleaveFrames) {
    auto socket = open();
    ASSERT_TRUE(readFrame(socket));

    constexpr int kThreads = 8, kPerThread = 300;
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([t] {
            for (int i = 0; i < kPerThread; ++i) {
                // Payload sizes vary so that a torn frame cannot look whole.
                SendLog(std::to_string(t) + ":" + std::to_string(i) + ":" + std::string(i % 97, 'a' + t));
            }
        });
    }
    for (auto& sender : senders) sender.join();

    std::set<std::string> seen;
    FrameReader reader(1 << 20);
    for (int n = 0; n < kThreads * kPerThread; ++n) {
        auto frame = readFrame(socket);
        ASSERT_TRUE(frame) << "after " << n << " frames";
        reader.feed(*frame);
        Frame parsed;
        ASSERT_EQ(reader.next(parsed), FrameReader::Status::Frame);
        ASSERT_EQ(parsed.type, static_cast<uint8_t>(PacketType::Log));
        const auto colon = parsed.payload.find(':', parsed.payload.find(':') + 1);
        const int i = std::stoi(parsed.payload.substr(parsed.payload.find(':') + 1));
        ASSERT_EQ(parsed.payload.size() - colon - 1, size_t(i % 97));
        seen.insert(parsed.payload.substr(0, colon));
    }
    EXPECT_EQ(seen.size(), size_t(kThreads * kPerThread));
}

TEST_F(AppChannelTest, RejectedTokenStopsAllSending) {
    auto socket = open();
    ASSERT_TRUE(readFrame(socket));
    writeAll(socket, bytes({0x0A, 0xF5, 0, 0, 0, 4, 1, 0, 0, 0xF5}));
    EXPECT_TRUE(test::peerClosed(socket, std::chrono::seconds(5)));
    SendLog("must not arrive");
    SendUpdate("nor this");
}

TEST_F(AppChannelTest, AcceptedTokenKeepsTheChannel) {
    auto socket = open();
    ASSERT_TRUE(readFrame(socket));
    writeAll(socket, bytes({0x0A, 0xF5, 0, 0, 0, 4, 1, 1, 0, 0xF5}));
    SendLog("still here");
    EXPECT_EQ(readFrame(socket), encodeFrame(PacketType::Log, "still here"));
}

TEST_F(AppChannelTest, LogoutFrameClosesTheChannel) {
    auto socket = open();
    ASSERT_TRUE(readFrame(socket));
    writeAll(socket, encodeFrame(PacketType::Logout, ""));
    EXPECT_TRUE(test::peerClosed(socket, std::chrono::seconds(5)));
    // The window said goodbye: the link is not made again.
    EXPECT_FALSE(listener.accept(std::chrono::milliseconds(300)));
}

// The window ends the link without a goodbye (its listener closed it, as it
// does a connection it took for another's): the core links again with the
// run's token, says so once, and its packets go there.
TEST_F(AppChannelTest, ALinkThatEndsBeforeTheGoodbyeIsMadeAgain) {
    forgetRelinkLinesForTesting();
    captureLog();
    for (int end = 0; end < 2; ++end) {
        SCOPED_TRACE(end == 0 ? "after the token was accepted" : "before any answer");
        auto first = open("run-token");
        ASSERT_EQ(readFrame(first), encodeFrame(PacketType::Auth, "run-token"));
        if (end == 0) writeAll(first, encodeFrame(PacketType::Auth, bytes({1})));
        const size_t before = linesWith("linked again");
        first.close();

        auto again = listener.accept(std::chrono::seconds(10));
        ASSERT_TRUE(again) << "the link was not made again";
        EXPECT_EQ(readFrame(*again), encodeFrame(PacketType::Auth, "run-token"));
        SendLog("on the new link");
        EXPECT_EQ(readFrame(*again), encodeFrame(PacketType::Log, "on the new link"));
        EXPECT_TRUE(test::eventually([&] { return linesWith("linked again") == before + 1; }));
        EXPECT_EQ(linesWith("the window's link ended before the window said goodbye"), before + 1);
        StopComunicate();
    }
}

// The window's listener moves (a new port range covers its port): the link
// in use carries on, and the link made again once it ends connects to the
// new port, where nothing of the old one is asked.
TEST_F(AppChannelTest, AfterTheWindowsListenerMovedTheLinkInUseStaysAndALinkMadeAgainGoesToTheNewPort) {
    auto first = open("run-token");
    ASSERT_EQ(readFrame(first), encodeFrame(PacketType::Auth, "run-token"));
    writeAll(first, encodeFrame(PacketType::Auth, bytes({1})));
    LoopbackListener moved;
    MoveComunicate(moved.port());
    SendLog("on the link in use");
    EXPECT_EQ(readFrame(first), encodeFrame(PacketType::Log, "on the link in use"));

    first.close();
    auto again = moved.accept(std::chrono::seconds(10));
    ASSERT_TRUE(again) << "the link was not made again at the new port";
    EXPECT_EQ(readFrame(*again), encodeFrame(PacketType::Auth, "run-token"));
    EXPECT_FALSE(listener.accept(std::chrono::milliseconds(0))) << "the old port was asked too";
}

// A range the local API sets over the port the window listens on: the core
// asks the window to listen outside it and goes on once the window tells its
// new port, long before its patience ends; a window that never answers is
// waited for that long at the most; a listener outside the range is not
// asked at all.
TEST_F(AppChannelTest, TheWindowsListenerIsAskedToLeaveARangeOverItsPortAndWaitedForUntilItMoved) {
    auto link = open("run-token");
    ASSERT_EQ(readFrame(link), encodeFrame(PacketType::Auth, "run-token"));
    writeAll(link, encodeFrame(PacketType::Auth, bytes({1})));
    const int64_t port = listener.port();
    const struct {
        const char* name;
        int64_t first;
        bool answers;
        bool outside;  // what the wait ends with
    } cases[] = {
        {"a range over the port, the window moves", port - 1, true, true},
        {"a range over the port, the window keeps still", port, false, false},
        {"a range beside the port", port + 1, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MoveComunicate(port);
        const auto patience = c.answers ? std::chrono::seconds(30) : std::chrono::seconds(1);
        const auto started = std::chrono::steady_clock::now();
        auto waiting = std::async(std::launch::async, [&] {
            return runBlocking(AppChannel::instance().moveListenerOutside(c.first, 2, patience));
        });
        const bool inside = c.first <= port && port < c.first + 2;
        if (inside) {
            EXPECT_EQ(readFrame(link), encodeFrame(PacketType::MoveOutside, std::to_string(c.first) + ":2"));
        }
        if (c.answers) MoveComunicate(port + 2);
        EXPECT_EQ(waiting.get(), c.outside);
        const auto took = std::chrono::steady_clock::now() - started;
        if (c.answers || !inside) {
            EXPECT_LT(took, std::chrono::seconds(10));
        } else {
            EXPECT_GE(took, patience);
        }
    }
    SendLog("after the waits");
    EXPECT_EQ(readFrame(link), encodeFrame(PacketType::Log, "after the waits")) << "a case not over the port was asked";
}

// A script sets one port range after another while the window's link ends
// and is made again, round after round: the newest range set while the link
// was down is carried to the new link, and every range set since comes after
// it there, never before. The window keeps the range it heard last as its
// setting.
TEST_F(AppChannelTest, ARangeCarriedOverALinkMadeAgainComesBeforeAnyNewerOne) {
    Timeouts timeouts = Timeouts::current();
    timeouts.appChannelRelinkPause = std::chrono::milliseconds(1);
    Timeouts::setForTesting(timeouts);
    forgetRelinkLinesForTesting();
    auto link = open("run-token");
    ASSERT_EQ(readFrame(link), encodeFrame(PacketType::Auth, "run-token"));

    std::atomic<bool> setting{true};
    std::thread script([&] {
        for (int range = 1; setting && range < 100'000'000; ++range) {
            SendSettingPortChange(std::to_string(range) + ":1");
            // A pace the window reads at: the queue never fills.
            if (range % 64 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    const auto rangeOf = [](const std::string& frame) { return std::stoi(frame.substr(kHeaderSize + 1)); };
    constexpr int kRounds = 8;
    for (int round = 0; round < kRounds && !HasFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // The window ends the link without a goodbye while the ranges come.
        for (int read = 0; read < 100; ++read) {
            if (!readFrame(link)) break;
        }
        link.close();
        auto again = listener.accept(std::chrono::seconds(10));
        if (!again) {
            ADD_FAILURE() << "the link was not made again";
            break;
        }
        link = std::move(*again);
        EXPECT_EQ(readFrame(link), encodeFrame(PacketType::Auth, "run-token"));
        int previous = 0;
        for (int read = 0; read < 500; ++read) {
            auto frame = readFrame(link);
            if (!frame) break;
            ASSERT_EQ(static_cast<uint8_t>((*frame)[kHeaderSize]), static_cast<uint8_t>(PacketType::UpdateSetting));
            const int range = rangeOf(*frame);
            EXPECT_GT(range, previous) << "range " << range << " came after range " << previous << " on the new link";
            if (range <= previous) break;
            previous = range;
        }
        EXPECT_GT(previous, 0) << "no range reached the new link";
    }
    setting = false;
    script.join();
}

// A window that ends every link as soon as it is made: each is made again,
// later each time, and the log keeps the first few of an interval and a count.
TEST_F(AppChannelTest, LinksMadeAgainAndAgainAreLoggedWithinTheAllowance) {
    Timeouts timeouts = Timeouts::current();
    timeouts.appChannelRelinkPause = std::chrono::milliseconds(1);
    timeouts.refusalLogInterval = std::chrono::seconds(2);
    Timeouts::setForTesting(timeouts);
    forgetRelinkLinesForTesting();
    captureLog();

    auto link = open("run-token");
    constexpr int kEnds = 8;
    std::vector<std::chrono::steady_clock::time_point> madeAt;
    for (int end = 0; end < kEnds; ++end) {
        ASSERT_EQ(readFrame(link), encodeFrame(PacketType::Auth, "run-token")) << "link " << end;
        link.close();
        auto again = listener.accept(std::chrono::seconds(10));
        ASSERT_TRUE(again) << "not made again after end " << end;
        madeAt.push_back(std::chrono::steady_clock::now());
        link = std::move(*again);
    }
    ASSERT_TRUE(readFrame(link));
    // Later each time: the last pause is many times the first.
    EXPECT_GT(madeAt[kEnds - 1] - madeAt[kEnds - 2], std::chrono::milliseconds(32));
    EXPECT_EQ(linesWith("; linked again"), 5u);
    EXPECT_TRUE(test::eventually(
        [&] { return linesWith(std::to_string(kEnds - 5) + " more links to the window made again in the last 2 s") == 1; },
        std::chrono::seconds(10)));
}

TEST_F(AppChannelTest, GarbageAndOversizedFramesEndOnlyTheChannel) {
    auto socket = open();
    ASSERT_TRUE(readFrame(socket));
    writeAll(socket, "not a frame, at all.....");                   // four foreign headers, skipped 6 bytes at a time
    writeAll(socket, bytes({0x0A, 0xF5, 0x7F, 0xFF, 0xFF, 0xF0}));  // a 2 GiB body announced
    EXPECT_TRUE(test::peerClosed(socket, std::chrono::seconds(5)));

    // The core is still well: a new channel works.
    auto again = open("again");
    EXPECT_EQ(readFrame(again), encodeFrame(PacketType::Auth, "again"));
}

}  // namespace
}  // namespace zantaro::core::channel
