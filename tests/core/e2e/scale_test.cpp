// Many forwarded ports in one process: the core alone in a child process
// (scale_driver, driven through the C interface as the application drives
// it), a few hundred ports forwarded through the local API from the stand-in
// service, each carrying traffic over QUIC and then over the direct path,
// with the process's memory read from /proc; the process's limit of open
// descriptors, raised at start and guarding ranges and forwards; and crowds
// of connections, the user's own and another account's, near that limit.
#include "descriptor_limit.h"
#include "mgr/data_file.h"
#include "settings.h"
#include "proxy/pipe_pool.h"
#include "support/curl.h"
#include "support/free_ports.h"
#include "support/listening_sockets.h"
#include "support/packet_recorder.h"
#include "support/socket_pair.h"
#include "support/socks5_client.h"
#include "support/temp_dir.h"
#include "support/child_process.h"
#include "support/other_account.h"
#include "support/renames_onto.h"
#include "testbed/testbed.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace zantaro::test {
namespace {

using namespace std::chrono_literals;

// What one idle forward may cost the process, on either path.
constexpr long kMaxKiBPerForward = 128;
#ifdef __SANITIZE_ADDRESS__
// The sanitizer's shadow memory and freed-block quarantine are not the
// program's: its memory is not measured there.
constexpr bool kMemoryIsTheProgramsOwn = false;
#else
constexpr bool kMemoryIsTheProgramsOwn = true;
#endif

struct Reply {
    int status = 0;
    std::string body;
};

Reply get(uint16_t apiPort, const std::string& target) {
    const CurlRun run = runCurl("-g -o - -w '\\n%{http_code}' 'http://127.0.0.1:" + std::to_string(apiPort) + target + "'");
    Reply reply;
    const auto newline = run.output.rfind('\n');
    if (newline == std::string::npos) return reply;
    reply.body = run.output.substr(0, newline);
    reply.status = std::atoi(run.output.c_str() + newline + 1);
    return reply;
}

size_t lines(const std::string& text) {
    std::istringstream in(text);
    size_t count = 0;
    for (std::string line; std::getline(in, line);) count += !line.empty();
    return count;
}

long statusField(pid_t pid, const std::string& key) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string word;
    while (status >> word) {
        if (word == key) {
            long value = -1;
            status >> value;
            return value;
        }
    }
    return -1;
}

long openDescriptorsOf(pid_t pid) {
    std::error_code error;
    long count = 0;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", error), end;
         !error && it != end; it.increment(error)) {
        ++count;
    }
    return count;
}

// The process's descriptors once they are at most `most`, or as they are
// after a few seconds: a connection that has just ended may still be closing
// on a loaded machine.
long descriptorsSettledAt(pid_t pid, long most) {
    long open = openDescriptorsOf(pid);
    testbed::waitUntil([&] { return (open = openDescriptorsOf(pid)) <= most; }, 5s);
    return open;
}

// One connection through the port to the echo destination.
bool echoes(uint16_t port) {
    try {
        boost::asio::io_context io;
        auto session = socks5Connect(io, port, testbed::names::Echo, 7);
        if (!session) return false;
        writeAll(session->socket, "many ports");
        return readExactly(session->socket, 10) == "many ports";
    } catch (const std::exception&) {
        return false;
    }
}

// The ports of [start, start + count) that did not echo, tried by a few
// clients at once.
std::vector<int64_t> silentPorts(int64_t start, int count) {
    std::vector<char> served(static_cast<size_t>(count), 0);
    std::atomic<int> next{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 16; ++c) {
        clients.emplace_back([&] {
            for (int i = next++; i < count; i = next++) served[static_cast<size_t>(i)] = echoes(static_cast<uint16_t>(start + i));
        });
    }
    for (auto& client : clients) client.join();
    std::vector<int64_t> silent;
    for (int i = 0; i < count; ++i) {
        if (!served[static_cast<size_t>(i)]) silent.push_back(start + i);
    }
    return silent;
}

// One request on a connection the test holds to the local API, kept alive;
// its status, or 0 when no whole reply came within `wait`.
int askOn(boost::asio::ip::tcp::socket& socket, const std::string& target, std::chrono::milliseconds wait = 10s) {
    writeAll(socket, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    std::string reply;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    const auto more = [&] {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !readable(socket.native_handle(), left)) return false;
        char buffer[4096];
        boost::system::error_code error;
        const size_t count = socket.read_some(boost::asio::buffer(buffer), error);
        reply.append(buffer, count);
        return !error;
    };
    size_t headEnd;
    while ((headEnd = reply.find("\r\n\r\n")) == std::string::npos) {
        if (!more()) return 0;
    }
    const auto length = reply.find("Content-Length: ");
    const size_t body = length < headEnd ? std::stoul(reply.substr(length + 16)) : 0;
    while (reply.size() < headEnd + 4 + body) {
        if (!more()) return 0;
    }
    return reply.starts_with("HTTP/1.1 ") ? std::atoi(reply.c_str() + 9) : 0;
}

size_t occurrences(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

class ScaleTest : public ::testing::Test {
protected:
    void startStand(int ports) {
        testbed::Options options;
        // About 30 % of the catalogue is online on one plan: room for a
        // proxy of its own on every port.
        options.proxies = static_cast<size_t>(ports) * 4 + 300;
        stand = std::make_unique<testbed::Testbed>(options);
        stand->start();
    }

    // Starts the driver on a fresh range of `ports`, its local API on the
    // port after the range; limits (soft, hard) as given, or as inherited;
    // with the core's debug lines when asked.
    void startCore(int ports, std::optional<std::pair<rlim_t, rlim_t>> limits = std::nullopt,
                   bool debugLines = false) {
        start = findFreePortRange(ports + 1);
        ASSERT_NE(start, 0);
        apiPort = static_cast<uint16_t>(start + ports);
        channel = std::make_unique<PacketRecorder>(PacketRecorder::ListenOnly{});
        std::vector<std::string> arguments{stand->restBaseUrl(),
                                           stand->demoAccount().accessToken,
                                           folder.file("CORESQ"),
                                           std::to_string(start),
                                           std::to_string(ports),
                                           std::to_string(apiPort),
                                           std::to_string(channel->port()),
                                           "scale-test"};
        if (limits) {
            arguments.push_back(std::to_string(limits->first));
            arguments.push_back(std::to_string(limits->second));
        }
        core = std::make_unique<ChildProcess>();
        ChildProcess::Launch launch;
        launch.environment.push_back(std::string("ZANTARO_DEBUG_LOG=") + (debugLines ? "1" : "0"));
        ASSERT_TRUE(core->start(ZANTARO_SCALE_DRIVER, arguments, log(), launch));
        ASSERT_TRUE(channel->acceptCore(20s)) << TempDir::read(log());
        ASSERT_TRUE(testbed::waitUntil([&] { return get(apiPort, "/api/port_status").status == 200; }, 20s))
            << TempDir::read(log());
    }

    // Forwards `count` ports from the range's start, 100 per request (the
    // most proxies the service hands out at once); the ports bound.
    size_t forward(int count) {
        size_t bound = 0;
        for (int first = 0; first < count; first += 100) {
            const int number = std::min(100, count - first);
            const Reply reply =
                get(apiPort, "/api/proxy?num=" + std::to_string(number) + "&port=" + std::to_string(start + first));
            EXPECT_EQ(reply.status, 200) << reply.body;
            bound += lines(reply.body);
        }
        return bound;
    }

    // The resident set now: read once a burst has been given back (see
    // settleAfter), or while nothing has run yet.
    long rssKiB() { return statusField(core->pid(), "VmRSS:"); }

    // Waits until the process gave back what a burst left, by the trim it
    // makes once quiet (a debug line: the driver runs with them), and says
    // whether it did; `trimsBefore` is trims() from before the burst ended.
    bool settleAfter(size_t trimsBefore) {
        return testbed::waitUntil([&] { return trims() > trimsBefore; }, 30s);
    }

    std::string log() { return folder.file("core.log"); }

    // How many forwards the core's data file keeps now.
    std::optional<size_t> savedForwards() {
        const auto saved = core::loadDataFile(folder.file("CORESQ"), core::kDefaultDataFileKey);
        if (!saved) return std::nullopt;
        return saved->size();
    }

    // The trims of the heap the core has made (a debug line each).
    size_t trims() { return occurrences(TempDir::read(log()), "The heap's unused pages went back to the system"); }

    void TearDown() override {
        if (core) {
            core->closeInput();
            core->waitForExit(20s);
        }
        if (stand) stand->stop();
    }

    TempDir folder;
    std::unique_ptr<testbed::Testbed> stand;
    std::unique_ptr<PacketRecorder> channel;
    std::unique_ptr<ChildProcess> core;
    int64_t start = 0;
    uint16_t apiPort = 0;
};

TEST_F(ScaleTest, AFewHundredForwardsServeTrafficOnBothPathsCostLittleMemoryIdleAndAreCheckedInTurn) {
    constexpr int kPorts = 300;
    startStand(kPorts);
    ASSERT_NO_FATAL_FAILURE(startCore(kPorts, std::nullopt, true));
    const long held = rssKiB();
    const long heldDescriptors = openDescriptorsOf(core->pid());
    ASSERT_GT(held, 0);
    ASSERT_EQ(forward(kPorts), static_cast<size_t>(kPorts));

    // Over QUIC: each port's connection stays, kept alive between requests.
    const size_t trimsBeforeQuic = trims();
    EXPECT_EQ(silentPorts(start, kPorts), std::vector<int64_t>{});
    ASSERT_TRUE(settleAfter(trimsBeforeQuic)) << "no trim after the traffic ended";
    const long quic = rssKiB();
    if (kMemoryIsTheProgramsOwn) {
        EXPECT_LE((quic - held) / kPorts, kMaxKiBPerForward)
            << "held " << held << " KiB, " << kPorts << " idle QUIC forwards " << quic << " KiB";
    }
    // A listener and a QUIC socket per port, and nothing left of the relays.
    EXPECT_LE(descriptorsSettledAt(core->pid(), heldDescriptors + kPorts + 16), heldDescriptors + kPorts + 16);
    EXPECT_EQ(stand->counters().quicConnections, static_cast<uint64_t>(kPorts));

    // A check of every port tests a bounded number at once: with every
    // upstream answering the connectivity test late, the test past the
    // bound reaches its upstream only once a test of the first round has
    // ended, a delay after the check began; without the bound it would come
    // with the first round.
    constexpr auto kTestDelay = 1500ms;
    constexpr uint64_t kAtOnce = 64;
    stand->resetCounters();
    stand->faults().addConnectRule(testbed::ConnectRule{.host = testbed::names::ConnectivityTest, .delay = kTestDelay});
    Reply checked;
    const auto began = std::chrono::steady_clock::now();
    std::thread checking([&] { checked = get(apiPort, "/api/port_check?ports=all"); });
    const bool pastTheBound =
        testbed::waitUntil([&] { return stand->counters().connectRequests > kAtOnce; }, 30s);
    const auto pastTheBoundAfter = std::chrono::steady_clock::now() - began;
    checking.join();
    stand->faults().clear();
    EXPECT_TRUE(pastTheBound);
    EXPECT_GE(pastTheBoundAfter, kTestDelay) << "a test past the first " << kAtOnce << " began beside them";
    EXPECT_EQ(checked.status, 200);
    EXPECT_EQ(lines(checked.body), static_cast<size_t>(kPorts));
    EXPECT_EQ(checked.body.find("offline"), std::string::npos) << checked.body.substr(0, 200);

    // Over the direct path: every upstream turns QUIC down for good (code
    // 105), so each port's next client goes direct, and the port with it.
    stand->faults().addConnectRule(testbed::ConnectRule{.transport = testbed::Transport::Quic, .resetStream = 105});
    const size_t trimsBeforeDirect = trims();
    EXPECT_EQ(silentPorts(start, kPorts), std::vector<int64_t>{});
    ASSERT_TRUE(settleAfter(trimsBeforeDirect)) << "no trim after the traffic ended";
    const long direct = rssKiB();
    if (kMemoryIsTheProgramsOwn) {
        EXPECT_LE((direct - held) / kPorts, kMaxKiBPerForward)
            << "held " << held << " KiB, " << kPorts << " idle direct forwards " << direct << " KiB";
    }
    // The relays' pool keeps a few pipes for the next burst.
    const long relaysLeft = heldDescriptors + 16 + 2 * static_cast<long>(core::proxy::PipePool::kMaxFree);
    EXPECT_LE(descriptorsSettledAt(core->pid(), relaysLeft), relaysLeft);
}

// Freeing every forward gives back what they held, their QUIC connections
// too: the resident set falls by most of what they took, and forwarding
// every port again ends where the first forwards did. The free comes once
// the trim after the traffic has been made, so what gives the freed memory
// back is the trim the free itself asks for.
TEST_F(ScaleTest, FreeingEveryForwardGivesItsMemoryBackForTheNextForwards) {
    constexpr int kPorts = 300;
    startStand(kPorts);
    ASSERT_NO_FATAL_FAILURE(startCore(kPorts, std::nullopt, true));
    const long held = rssKiB();
    ASSERT_EQ(forward(kPorts), static_cast<size_t>(kPorts));
    const size_t trimsBeforeTraffic = trims();
    EXPECT_EQ(silentPorts(start, kPorts), std::vector<int64_t>{});
    ASSERT_TRUE(settleAfter(trimsBeforeTraffic)) << "no trim after the traffic ended";
    const long used = rssKiB();

    const size_t trimsBefore = trims();
    EXPECT_EQ(get(apiPort, "/api/port_free?ports=all").status, 200);
    ASSERT_TRUE(settleAfter(trimsBefore)) << "no trim after the free";
    const long freed = rssKiB();
    if (kMemoryIsTheProgramsOwn) {
        EXPECT_LE(freed - held, (used - held) / 2)
            << "held " << held << " KiB, " << kPorts << " forwards " << used << " KiB, all freed " << freed << " KiB";
    }
    ASSERT_EQ(forward(kPorts), static_cast<size_t>(kPorts));
    const size_t trimsBeforeAgain = trims();
    EXPECT_EQ(silentPorts(start, kPorts), std::vector<int64_t>{});
    ASSERT_TRUE(settleAfter(trimsBeforeAgain)) << "no trim after the traffic ended";
    const long again = rssKiB();
    if (kMemoryIsTheProgramsOwn) {
        EXPECT_LE(again, used + 4 * 1024) << "first " << used << " KiB, after a free of all " << again << " KiB";
    }
}

// A free of every forward through the local API ends them one by one and
// saves the data file once as it ends, however many forwards it ended.
TEST_F(ScaleTest, AFreeOfEveryForwardSavesTheDataFileOnce) {
    constexpr int kPorts = 300;
    startStand(kPorts);
    ASSERT_NO_FATAL_FAILURE(startCore(kPorts));
    ASSERT_EQ(forward(kPorts), static_cast<size_t>(kPorts));
    ASSERT_TRUE(testbed::waitUntil([&] { return savedForwards() == size_t{kPorts}; }, 20s));

    RenamesOnto renames(folder.file("CORESQ"));
    EXPECT_EQ(get(apiPort, "/api/port_free?ports=all").status, 200);
    ASSERT_TRUE(testbed::waitUntil([&] { return savedForwards() == size_t{0}; }, 20s));
    // The free's own write, and at most the last forward's, when that was
    // still on its way as the free began.
    EXPECT_LE(renames.take(), 2u);
}

TEST_F(ScaleTest, TheSoftDescriptorLimitIsRaisedAtStartSoThatALargeRangeIsHeld) {
    rlimit own{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
    constexpr int kPorts = 1999;
    // Each port held on 127.0.0.1 and ::1, and a connection per forward.
    if (own.rlim_max < 3 * kPorts + 256) GTEST_SKIP() << "the hard limit here is " << own.rlim_max;
    startStand(0);
    // A desktop session's soft limit.
    ASSERT_NO_FATAL_FAILURE(startCore(kPorts, std::pair<rlim_t, rlim_t>{1024, own.rlim_max}));
    const std::string output = TempDir::read(log());
    const auto raisedTo = std::min<rlim_t>(own.rlim_max, 65536);
    EXPECT_NE(output.find("LIMIT " + std::to_string(raisedTo) + " " + std::to_string(own.rlim_max)),
              std::string::npos)
        << output;
    // Every port of the range is the core's, on both halves of `localhost`:
    // another program cannot listen on the first, a middle or the last one.
    std::vector<boost::asio::ip::address> halves{boost::asio::ip::address_v4::loopback()};
    if (hasIpv6Loopback()) halves.emplace_back(boost::asio::ip::address_v6::loopback());
    for (int64_t port : {start, start + kPorts / 2, start + kPorts - 1}) {
        for (const auto& half : halves) {
            EXPECT_EQ(bindError(half, static_cast<uint16_t>(port)), boost::asio::error::address_in_use)
                << half << " " << port;
        }
    }
    EXPECT_GE(openDescriptorsOf(core->pid()), static_cast<long>(halves.size()) * kPorts);
}

// A range or a list of forwards that needs more descriptors than the process
// has left is refused as a whole, with a message that says so; the ports
// held before stay held and forwards that fit are made.
TEST_F(ScaleTest, ARangeOrAForwardPastWhatTheLimitAllowsIsRefusedWithItsMessage) {
    constexpr int kPorts = 250;
    // Room for the range's listeners as the machine holds them (and their
    // twins on ::1), and little more.
    const rlim_t limit = 512 + (hasIpv6Loopback() ? kPorts : 0);
    const std::string limitText = std::to_string(limit);
    startStand(kPorts);
    ASSERT_NO_FATAL_FAILURE(startCore(kPorts, std::pair<rlim_t, rlim_t>{limit, limit}));
    const std::string output = TempDir::read(log());
    ASSERT_NE(output.find("LIMIT " + limitText + " " + limitText), std::string::npos) << output;

    const Reply range = get(apiPort, "/api/set_port_range?start_port=" + std::to_string(start) + "&port_num=1999");
    EXPECT_NE(range.status, 200);
    EXPECT_NE(range.body.find("A range of 1999 ports needs"), std::string::npos) << range.body;
    EXPECT_NE(range.body.find("limit of " + limitText), std::string::npos) << range.body;
    // The range as it was: its ports are still the core's and forward.
    ASSERT_EQ(forward(50), 50u);
    EXPECT_TRUE(echoes(static_cast<uint16_t>(start)));

    // 200 more forwards would each need a QUIC socket: refused before any is made.
    const Reply many = get(apiPort, "/api/proxy?num=100&port=" + std::to_string(start + 100));
    const Reply more = get(apiPort, "/api/proxy?num=100&port=" + std::to_string(start + 150));
    const Reply& refused = many.status == 400 ? many : more;
    EXPECT_EQ(refused.status, 400) << many.body << " / " << more.body;
    EXPECT_NE(refused.body.find("Forwarding 100 ports needs"), std::string::npos) << refused.body;
    // The number is made of the new forwards' connections and those of the
    // forwards made before that no client has used yet.
    EXPECT_NE(refused.body.find("more open files (100 for the connections of its new forwards, "),
              std::string::npos)
        << refused.body;
    EXPECT_NE(refused.body.find(" for forwards made before that open their connection when first used)"),
              std::string::npos)
        << refused.body;
    EXPECT_LE(openDescriptorsOf(core->pid()), static_cast<long>(limit));
}

// A saved range the hard limit cannot hold, refused at the start: the
// refusal is said once, however often the range is asked for again, and
// with no range held a forward through the local API says why, with what
// to do, instead of refusing its arguments.
TEST_F(ScaleTest, ARangeTheLimitRefusesIsSaidOnceAndAForwardWithoutARangeSaysWhy) {
    constexpr int kPorts = 1999;
    const rlim_t limit = 1024;
    const std::string limitText = std::to_string(limit);
    startStand(0);
    ASSERT_NO_FATAL_FAILURE(startCore(kPorts, std::pair<rlim_t, rlim_t>{limit, limit}));
    const std::string refusal = "A range of 1999 ports needs";
    ASSERT_EQ(occurrences(TempDir::read(log()), refusal), 1u) << TempDir::read(log());

    // The same range asked for again through the local API: its reply says
    // why, the log adds nothing (before, its own line, the application's
    // follow-up and "ports 0 + 0 are not a range").
    const Reply again = get(apiPort, "/api/set_port_range?start_port=" + std::to_string(start) + "&port_num=1999");
    EXPECT_NE(again.status, 200);
    EXPECT_NE(again.body.find(refusal), std::string::npos) << again.body;
    const std::string output = TempDir::read(log());
    EXPECT_EQ(occurrences(output, "set setting refused"), 1u) << output;
    EXPECT_EQ(occurrences(output, "0 + 0"), 0u) << output;

    const std::string why = "no port range is held: " + refusal;
    for (const std::string& target : std::vector<std::string>{
             "/api/proxy?num=5", "/api/proxy?num=5&t=2", "/api/proxy?ports=" + std::to_string(start),
             "/api/forward?port=" + std::to_string(start) + "&id=some-proxy"}) {
        SCOPED_TRACE(target);
        const Reply forward = get(apiPort, target);
        EXPECT_EQ(forward.status, 503);
        EXPECT_NE(forward.body.find(why), std::string::npos) << forward.body;
        EXPECT_NE(forward.body.find("limit of " + limitText), std::string::npos) << forward.body;
        EXPECT_NE(forward.body.find("raise the limit"), std::string::npos) << forward.body;
        EXPECT_EQ(forward.body.find("Invalid Argument"), std::string::npos) << forward.body;
    }
}

// A core whose limit of open descriptors is low meets a crowd of connections
// to a forwarded port, as another account of the machine may send: it stops
// accepting while it nears the limit, so the descriptors it keeps free let a
// request on a connection it holds reach the service; the crowd's last
// clients and a new one of the API wait in the backlog, and are served once
// the crowd is gone. The process never aborts.
TEST_F(ScaleTest, NearItsDescriptorLimitTheCoreStopsAcceptingServesOnAndAcceptsAgainOnceConnectionsClose) {
    constexpr rlim_t kLimit = 512;
    constexpr int kPorts = 4;
    startStand(kPorts);
    ASSERT_NO_FATAL_FAILURE(startCore(kPorts, std::pair<rlim_t, rlim_t>{kLimit, kLimit}));
    ASSERT_NE(TempDir::read(log()).find("LIMIT 512 512"), std::string::npos) << TempDir::read(log());
    ASSERT_EQ(forward(1), 1u);
    ASSERT_TRUE(echoes(static_cast<uint16_t>(start)));

    boost::asio::io_context io;
    auto held = connectTo(io, apiPort);
    ASSERT_EQ(askOn(held, "/api/port_status"), 200);
    // More clients than the core has descriptors, each connected and silent.
    std::vector<boost::asio::ip::tcp::socket> crowd;
    for (rlim_t i = 0; i < kLimit; ++i) crowd.push_back(connectTo(io, static_cast<uint16_t>(start)));
    // Accepted as far as the core goes: its count of descriptors settles.
    long open = openDescriptorsOf(core->pid());
    for (int still = 0, tries = 0; still < 10 && tries < 100; ++tries) {
        std::this_thread::sleep_for(100ms);
        const long now = openDescriptorsOf(core->pid());
        still = now == open ? still + 1 : 0;
        open = now;
    }
    const long room = static_cast<long>(kLimit - core::kDescriptorsKept);
    EXPECT_LE(open, room) << "the core took the descriptors it keeps free";
    EXPECT_GE(open, room - 16) << "the core stopped accepting long before its limit";
    EXPECT_EQ(occurrences(TempDir::read(log()), "Listeners stop accepting"), 1u) << TempDir::read(log());

    // The service client has its descriptors: a request that asks the
    // service is answered on the connection the core holds.
    EXPECT_EQ(askOn(held, "/api/today_list"), 200);
    // A new client of the API waits unanswered in the backlog.
    auto waiting = connectTo(io, apiPort);
    writeAll(waiting, "GET /api/port_status HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    EXPECT_FALSE(readable(waiting.native_handle(), 1000ms)) << "accepted past the reserve";

    crowd.clear();
    const auto served = readUntilClosed(waiting, 10s);
    ASSERT_TRUE(served) << "not accepted once the crowd was gone";
    EXPECT_EQ(served->substr(0, served->find('\r')), "HTTP/1.1 200 OK");
    EXPECT_EQ(get(apiPort, "/api/port_status").status, 200);
    EXPECT_TRUE(echoes(static_cast<uint16_t>(start)));
    EXPECT_NE(TempDir::read(log()).find("Listeners accept again"), std::string::npos) << TempDir::read(log());

    ASSERT_FALSE(core->waitForExit(0ms)) << "the core ended: " << TempDir::read(log());
    core->closeInput();
    EXPECT_EQ(core->waitForExit(20s), 0) << TempDir::read(log());
}

// Another account's crowd of connections, held by a child process of that
// account, which every second opens again those the core closed.
class Crowd {
public:
    // `count` connections of `nobody` to `port`, silent, or with `bulkHost`
    // stalled clients that ask the port for a bulk download from there and
    // read nothing; the driver runs from `folder`, which that account can
    // read.
    Crowd(const TempDir& folder, uint16_t port, int count, const std::string& bulkHost = {})
        : output_(folder.file("crowd-" + std::to_string(port) + ".log")) {
        const auto program = folder.path() / "crowd_driver";
        std::error_code ignored;
        std::filesystem::copy_file(ZANTARO_CROWD_DRIVER, program, std::filesystem::copy_options::overwrite_existing,
                                   ignored);
        ::chmod(program.c_str(), 0755);
        ::chmod(folder.path().c_str(), 0755);
        ChildProcess::Launch launch;
        launch.account = ChildProcess::Launch::Account{kNobody, kNobody};
        std::vector<std::string> arguments{std::to_string(port), std::to_string(count)};
        if (!bulkHost.empty()) arguments.push_back(bulkHost);
        started_ = driver_.start(program.string(), arguments, output_, launch);
    }
    ~Crowd() { end(); }

    bool started() const { return started_; }

    // How many of its connections the core has closed so far; -1 when the
    // driver did not answer.
    long closedByTheCore() { return number(" CLOSED "); }
    // How many of its connections have a relay's bytes waiting unread.
    long relayed() { return number(" RELAYED "); }

    // Its connections close with it.
    void end() {
        driver_.closeInput();
        if (!driver_.waitForExit(10s)) driver_.kill();
    }

private:
    // The number after `label` in the driver's answer; -1 when it did not answer.
    long number(const std::string& label) {
        const size_t before = lines(TempDir::read(output_));
        driver_.sendLine("numbers");
        std::string last;
        const bool answered = testbed::waitUntil(
            [&] {
                const std::string text = TempDir::read(output_);
                if (lines(text) <= before) return false;
                last = text.substr(text.rfind("OPEN "));
                return true;
            },
            10s);
        const auto at = last.find(label);
        return answered && at != std::string::npos ? std::atol(last.c_str() + at + label.size()) : -1;
    }

    std::string output_;
    ChildProcess driver_;
    bool started_ = false;
};

// Another account (a child process of `nobody`) keeps a crowd of
// connections on one forwarded port, then on the local API, of a core whose
// limit of open descriptors is low: its connections past their share (a
// quarter of what the reserve leaves) are closed as they are accepted, so
// the core never comes near its reserve, and every listener, the API's and
// each forwarded port's, serves the user all along; once the crowd is gone,
// every listener accepts at once.
TEST_F(ScaleTest, AnotherAccountsCrowdOnOnePortOrOnTheApiLeavesEveryListenerServingTheUser) {
    if (const auto why = otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    constexpr rlim_t kLimit = 512;
    constexpr int kPorts = 8;
    constexpr int kCrowd = 600;
    constexpr long kShare = (kLimit - core::kDescriptorsKept) / 4;
    startStand(kPorts);
    ASSERT_NO_FATAL_FAILURE(startCore(kPorts, std::pair<rlim_t, rlim_t>{kLimit, kLimit}));
    ASSERT_EQ(forward(kPorts), static_cast<size_t>(kPorts));
    const auto everyListenerServes = [&](const std::string& when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(get(apiPort, "/api/port_status").status, 200) << "the API";
        for (int i = 0; i < kPorts; ++i) EXPECT_TRUE(echoes(static_cast<uint16_t>(start + i))) << start + i;
    };
    everyListenerServes("before any crowd");

    for (const uint16_t target : {static_cast<uint16_t>(start), apiPort}) {
        SCOPED_TRACE(target == apiPort ? "a crowd on the API" : "a crowd on a forwarded port");
        Crowd crowd(folder, target, kCrowd);
        ASSERT_TRUE(crowd.started());
        // The crowd meets its share: the core closes the rest as it accepts them.
        EXPECT_TRUE(testbed::waitUntil([&] { return crowd.closedByTheCore() >= kCrowd - kShare; }, 30s))
            << crowd.closedByTheCore() << " of the crowd's connections closed by the core";
        for (int round = 0; round < 3; ++round) everyListenerServes("round " + std::to_string(round));
        EXPECT_LT(openDescriptorsOf(core->pid()), static_cast<long>(kLimit - core::kDescriptorsKept))
            << "the crowd took the core to its reserve";
        crowd.end();
        everyListenerServes("right after the crowd");
    }
    EXPECT_EQ(occurrences(TempDir::read(log()), "Listeners stop accepting"), 0u) << TempDir::read(log());
    ASSERT_FALSE(core->waitForExit(0ms)) << "the core ended: " << TempDir::read(log());
}

// Another account's stalled clients on a port that goes the direct path
// (the upstreams turn QUIC down with code 105): each sends its CONNECT and
// reads nothing while the destination pushes, so each relay holds four
// descriptors, its client's socket, its upstream socket and the pipe the
// bytes are spliced through. As many clients as their share once allowed
// connections would take the core to its reserve; counted in the
// descriptors they hold, they stay within that share, and every listener,
// the API's and each port's, serves the user's SOCKS5 and HTTP requests
// throughout. A client past the share gets no upstream socket (REP 0x02),
// or no pipe (its bytes are copied), and its connection is closed.
TEST_F(ScaleTest, AnotherAccountsStalledClientsOnTheDirectPathLeaveEveryListenerServingTheUser) {
    if (const auto why = otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    constexpr rlim_t kLimit = 512;
    constexpr int kPorts = 4;
    constexpr long kShare = (kLimit - core::kDescriptorsKept) / 4;
    // Within the share as a count of connections.
    constexpr int kCrowd = kShare - 6;
    startStand(kPorts);
    ASSERT_NO_FATAL_FAILURE(startCore(kPorts, std::pair<rlim_t, rlim_t>{kLimit, kLimit}));
    ASSERT_EQ(forward(kPorts), static_cast<size_t>(kPorts));
    stand->faults().addConnectRule(testbed::ConnectRule{.transport = testbed::Transport::Quic, .resetStream = 105});
    const auto everyListenerServes = [&](const std::string& when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(get(apiPort, "/api/port_status").status, 200) << "the API";
        for (int i = 0; i < kPorts; ++i) {
            const uint16_t port = static_cast<uint16_t>(start + i);
            EXPECT_TRUE(echoes(port)) << "SOCKS5 through " << port;
            const std::string http = "-x http://127.0.0.1:" + std::to_string(port) + " http://" + testbed::names::Http + "/";
            EXPECT_EQ(runCurl(http).output, testbed::HttpRootBody) << "HTTP through " << port;
        }
    };
    // The user's first requests meet the QUIC reset: every port goes direct.
    everyListenerServes("before the crowd");
    const uint64_t directBefore = stand->counters().tcpConnections;

    Crowd crowd(folder, static_cast<uint16_t>(start), kCrowd, testbed::names::Bulk);
    ASSERT_TRUE(crowd.started());
    // Each client of the crowd has been refused, or has its relay stalled on the direct path.
    long relayed = 0;
    EXPECT_TRUE(testbed::waitUntil(
        [&] { return (relayed = crowd.relayed()) > 0 && relayed + crowd.closedByTheCore() >= kCrowd; }, 30s))
        << relayed << " clients of the crowd relayed: " << TempDir::read(log());
    EXPECT_GT(stand->counters().tcpConnections, directBefore) << "the crowd's relays did not go direct";
    for (int round = 0; round < 3; ++round) {
        everyListenerServes("round " + std::to_string(round));
        EXPECT_LT(openDescriptorsOf(core->pid()), static_cast<long>(kLimit - core::kDescriptorsKept))
            << "the crowd took the core to its reserve";
    }
    EXPECT_GT(crowd.closedByTheCore(), 0) << "no client of the crowd was refused past the share";
    crowd.end();
    everyListenerServes("right after the crowd");
    EXPECT_EQ(occurrences(TempDir::read(log()), "Listeners stop accepting"), 0u) << TempDir::read(log());
    ASSERT_FALSE(core->waitForExit(0ms)) << "the core ended: " << TempDir::read(log());
}

}  // namespace
}  // namespace zantaro::test
