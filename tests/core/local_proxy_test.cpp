#include "local_proxy.h"
#include "hooks.h"
#include "interrupt_watch.h"
#include "listen_address.h"
#include "mgr/registry.h"
#include "proxy/connection_end.h"
#include "proxy/refused_clients.h"
#include "proxy/wire/http_replies.h"
#include "proxy_server.h"
#include "server_channel.h"
#include "settings.h"
#include "support/bytes.h"
#include "support/core_async.h"
#include "support/fake_socks_server.h"
#include "support/free_ports.h"
#include "support/listening_sockets.h"
#include "support/log_lines.h"
#include "support/loop_thread.h"
#include "support/running_instance.h"
#include "support/socket_pair.h"
#include "support/socks5_client.h"
#include "timeouts.h"
#include "utils/logger.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>
#include <csignal>
#include <future>
#include <mutex>
#include <regex>
#include <set>
#include <stdexcept>
#include <thread>

namespace zantaro::core {
namespace {

using namespace std::chrono_literals;
using test::bytes;
using test::readExactly;
using test::tcp;

const std::string kRequest = bytes({5, 1, 0, 1, 10, 0, 0, 1, 0, 80});

class LocalProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        Settings::instance().resetForTesting();
        test::keepReportsOnLoopback();
        Hooks::instance().clear();
        proxy::forgetRefusedClientsForTesting();
        Timeouts timeouts;
        timeouts.retryPause = 5ms;
        Timeouts::setForTesting(timeouts);
    }
    void TearDown() override {
        Hooks::instance().clear();
        Timeouts::resetForTesting();
        log::setSinkForTesting({});
    }

    // Keeps the log's lines from here on, each split into the id of its
    // connection and its text.
    void captureLogLines() {
        log::setSinkForTesting([this](log::Stream stream, std::string_view line) {
            std::lock_guard lock(logMutex_);
            if (stream == log::Stream::Log) logLines_.push_back(test::splitLogLine(line));
        });
    }
    std::vector<test::LogLine> capturedLines() {
        std::lock_guard lock(logMutex_);
        return logLines_;
    }

    asio::io_context io;

private:
    std::mutex logMutex_;
    std::vector<test::LogLine> logLines_;
};

TEST_F(LocalProxyTest, TheFirstByteChoosesTheEngine) {
    test::FakeSocksServer upstream;
    test::RunningInstance port(upstream.url(), "user", "pw", false);
    for (int version : {5, 4}) {
        auto socket = test::connectTo(io, port.port);
        test::writeAll(socket, bytes({version, 1, 0}));
        EXPECT_EQ(readExactly(socket, 2), bytes({5, 0})) << version;
    }
    // Everything else goes to the HTTP engine.
    auto tunnel = test::connectTo(io, port.port);
    test::writeAll(tunnel, "CONNECT x.example:443 HTTP/1.1\r\nHost: x.example:443\r\n\r\n");
    EXPECT_EQ(readExactly(tunnel, proxy::kReplyConnectionEstablished.size()), proxy::kReplyConnectionEstablished);
    for (const std::string& first : {bytes({0}), std::string("\x16\x03\x01")}) {
        auto socket = test::connectTo(io, port.port);
        test::writeAll(socket, first);
        EXPECT_EQ(test::readUntilClosed(socket), "HTTP/1.1 400 Bad Request\r\n\r\n");
    }
    EXPECT_EQ(upstream.connections(), 1);
}

TEST_F(LocalProxyTest, AClientThatSendsNothingLeavesNoTrace) {
    test::FakeSocksServer upstream;
    test::RunningInstance port(upstream.url(), "user", "pw", false);
    for (int i = 0; i < 5; ++i) test::connectTo(io, port.port).close();
    auto session = test::socks5Connect(io, port.port, "echo.example", 7);
    ASSERT_TRUE(session);
    test::writeAll(session->socket, "still here");
    EXPECT_EQ(readExactly(session->socket, 10), "still here");
}

// Only the lines of this test's own clients count: a test running beside it
// may knock on the port it was handed.
TEST_F(LocalProxyTest, EachClientConnectionLeavesOneCloseLine) {
    std::vector<std::string> closes;
    std::mutex mutex;
    log::setSinkForTesting([&](log::Stream, std::string_view line) {
        std::lock_guard lock(mutex);
        auto logged = test::splitLogLine(line);
        if (logged.text.rfind("conn ", 0) == 0) closes.push_back(std::move(logged.text));
    });
    const auto closeLinesOf = [&](const tcp::socket& client) {
        const std::string prefix = "conn 127.0.0.1:" + std::to_string(client.local_endpoint().port()) + " closed: ";
        std::lock_guard lock(mutex);
        std::vector<std::string> lines;
        for (const auto& line : closes) {
            if (line.rfind(prefix, 0) == 0) lines.push_back(line);
        }
        return lines;
    };
    test::FakeSocksServer upstream;
    test::RunningInstance port(upstream.url(), "user", "pw", false);

    auto session = test::socks5Connect(io, port.port, "echo.example", 7);
    ASSERT_TRUE(session);
    test::writeAll(session->socket, "still here");
    EXPECT_EQ(readExactly(session->socket, 10), "still here");
    session->socket.shutdown(tcp::socket::shutdown_both);
    ASSERT_TRUE(test::eventually([&] { return closeLinesOf(session->socket).size() == 1; }));
    const std::string relayed = closeLinesOf(session->socket)[0];
    EXPECT_NE(relayed.find(" closed: relay "), std::string::npos) << relayed;
    EXPECT_NE(relayed.find("; 10 bytes from the client, 10 to it; "), std::string::npos) << relayed;

    auto silent = test::connectTo(io, port.port);
    silent.shutdown(tcp::socket::shutdown_both);
    ASSERT_TRUE(test::eventually([&] { return closeLinesOf(silent).size() == 1; }));
    const std::string unread = closeLinesOf(silent)[0];
    EXPECT_NE(unread.find(" closed: first read: "), std::string::npos) << unread;
    EXPECT_NE(unread.find("; 0 bytes from the client, 0 to it; "), std::string::npos) << unread;

    auto refused = test::connectTo(io, port.port);
    test::writeAll(refused, std::string("\x16\x03\x01"));
    test::readUntilClosed(refused);
    ASSERT_TRUE(test::eventually([&] { return closeLinesOf(refused).size() == 1; }));
    // Nothing closes twice.
    std::this_thread::sleep_for(50ms);
    for (const tcp::socket* client : {&session->socket, &silent, &refused}) {
        EXPECT_EQ(closeLinesOf(*client).size(), 1u);
    }
}

// One client's story can be read out of a busy log: every line about a
// connection starts with its id, and two connections served at once have
// ids of their own.
TEST_F(LocalProxyTest, EachLineOfAConnectionCarriesItsId) {
    captureLogLines();
    test::FakeSocksServer upstream;
    test::RunningInstance port(upstream.url(), "user", "pw", false);

    struct Client {
        std::string target;
        tcp::socket socket;
    };
    std::vector<Client> clients;
    for (const char* target : {"a.example:443", "b.example:443"}) {
        clients.push_back({target, test::connectTo(io, port.port)});
        test::writeAll(clients.back().socket,
                       "CONNECT " + clients.back().target + " HTTP/1.1\r\nHost: " + clients.back().target + "\r\n\r\n");
    }
    // Both relay side by side, their bytes interleaved, before either ends.
    for (Client& client : clients) {
        ASSERT_EQ(readExactly(client.socket, proxy::kReplyConnectionEstablished.size()),
                  proxy::kReplyConnectionEstablished);
    }
    for (Client& client : clients) test::writeAll(client.socket, client.target);
    for (Client& client : clients) EXPECT_EQ(readExactly(client.socket, client.target.size()), client.target);
    for (auto it = clients.rbegin(); it != clients.rend(); ++it) it->socket.shutdown(tcp::socket::shutdown_both);

    // A client's lines: its request line and its close line.
    const auto linesOf = [&](const Client& client) {
        const std::string closing =
            "conn 127.0.0.1:" + std::to_string(client.socket.local_endpoint().port()) + " closed: ";
        std::vector<test::LogLine> own;
        for (const auto& line : capturedLines()) {
            if (line.text == "CONNECT:" + client.target || line.text.rfind(closing, 0) == 0) own.push_back(line);
        }
        return own;
    };
    std::vector<std::string> ids;
    for (const Client& client : clients) {
        ASSERT_TRUE(test::eventually([&] { return linesOf(client).size() == 2; })) << client.target;
        const auto own = linesOf(client);
        EXPECT_TRUE(std::regex_match(own[0].connection, std::regex("c[1-9][0-9]*"))) << own[0].connection;
        EXPECT_EQ(own[1].connection, own[0].connection) << own[1].text;
        ids.push_back(own[0].connection);
    }
    EXPECT_NE(ids[0], ids[1]);
    // No other line carries either id.
    const auto lines = capturedLines();
    for (const auto& id : ids) {
        EXPECT_EQ(
            std::count_if(lines.begin(), lines.end(), [&](const test::LogLine& line) { return line.connection == id; }),
            2)
            << id;
    }
}

// Clients looping on a wrong login flood no log: each interval writes its
// first few refused clients in full and counts the rest in one line once
// it is over, SOCKS5 and HTTP alike.
TEST_F(LocalProxyTest, RefusedClientsLeaveAFewLinesAndACountPerInterval) {
    constexpr auto Interval = 2s;
    constexpr int PerEngine = 40;
    Timeouts timeouts = Timeouts::current();
    timeouts.refusalLogInterval = Interval;
    Timeouts::setForTesting(timeouts);
    std::vector<std::string> lines;
    std::mutex mutex;
    log::setSinkForTesting([&](log::Stream, std::string_view line) {
        std::lock_guard lock(mutex);
        lines.push_back(test::splitLogLine(line).text);
    });
    Settings::instance().setLocalAuth({true, "alice", "Secret"});
    Hooks::instance().install({}, Registry::IsEnableProxyAuth, Registry::ValidProxyAuth);
    test::FakeSocksServer upstream;
    test::RunningInstance port(upstream.url(), "user", "pw", false);

    const std::string wrongLogin = bytes({5, 1, 2, 1, 5}) + "alice" + bytes({5}) + "wrong";
    const std::string noLogin = "GET http://x.example/ HTTP/1.1\r\nHost: x.example\r\n\r\n";
    std::set<std::string> clients;
    const auto began = std::chrono::steady_clock::now();
    for (const std::string* sent : {&wrongLogin, &noLogin}) {
        for (int i = 0; i < PerEngine; ++i) {
            auto socket = test::connectTo(io, port.port);
            clients.insert("conn 127.0.0.1:" + std::to_string(socket.local_endpoint().port()) + " closed: ");
            test::writeAll(socket, *sent);
            EXPECT_TRUE(test::readUntilClosed(socket));
        }
    }
    const auto took = std::chrono::steady_clock::now() - began;
    const auto intervals = 1 + took / Interval;

    // Every refusal is accounted for: in full, or in a count.
    const std::regex summary(R"(^(\d+) more refused client connections in the last 2 s, not logged one by one$)");
    size_t inFull = 0, counted = 0;
    const auto tally = [&] {
        std::lock_guard lock(mutex);
        inFull = 0;
        counted = 0;
        for (const auto& line : lines) {
            std::smatch match;
            if (std::regex_match(line, match, summary)) counted += std::stoul(match[1]);
            const auto closed = line.find(" closed: ");
            if (closed != std::string::npos && clients.count(line.substr(0, closed + 9))) ++inFull;
        }
        return inFull + counted >= 2 * PerEngine;
    };
    EXPECT_TRUE(test::eventually(tally, Interval + 5s)) << inFull << " in full, " << counted << " counted";
    EXPECT_GE(inFull, 5u);
    EXPECT_LE(inFull, 5u * static_cast<size_t>(intervals));
}

TEST(ConnectionEnd, TheCloseLineNamesTheReasonTheBytesAndTheDuration) {
    proxy::RelayEnd end{true, asio::error::eof, 517, 2048};
    EXPECT_EQ(proxy::closeLine("127.0.0.1:50412", proxy::relayed(end), 35ms),
              "conn 127.0.0.1:50412 closed: relay read ended (End of file); 517 bytes from the client, 2048 to it; "
              "35 ms");
    EXPECT_EQ(proxy::closeLine("[::1]:7", proxy::ConnectionEnd("USER authentication failed"), 0ms),
              "conn [::1]:7 closed: USER authentication failed; 0 bytes from the client, 0 to it; 0 ms");
}

TEST_F(LocalProxyTest, TheStatusCallbackReportsThePortOr80) {
    std::vector<std::pair<int64_t, bool>> calls;
    std::vector<const SProxy*> reporters;
    std::mutex mutex;
    Hooks::instance().install(
        [&](int64_t port, bool ok, const SProxy* reporter) -> boost::asio::awaitable<bool> {
            std::lock_guard lock(mutex);
            calls.emplace_back(port, ok);
            reporters.push_back(reporter);
            co_return true;
        },
        {}, {});
    auto numeric = BindingInstanceProxy("socks5://127.0.0.1:9", "u", "p", "127.0.0.1:61234", "sock", {});
    auto lettered = BindingInstanceProxy("socks5://127.0.0.1:9", "u", "p", ":abc", "sock", {});
    auto zero = BindingInstanceProxy("socks5://127.0.0.1:9", "u", "p", ":0", "sock", {});
    ASSERT_TRUE(numeric && lettered && zero);
    const auto report = [](const std::shared_ptr<SProxy>& instance, bool ok) {
        return test::runOn(test::newStrand(), instance->updateProxyStatus()(ok));
    };
    EXPECT_TRUE(report(numeric.value(), false));
    EXPECT_TRUE(report(lettered.value(), true));
    EXPECT_TRUE(report(zero.value(), false));
    EXPECT_EQ(calls, (std::vector<std::pair<int64_t, bool>>{{61234, false}, {80, true}, {80, false}}));
    // Each report names the instance it came from.
    EXPECT_EQ(reporters,
              (std::vector<const SProxy*>{numeric.value().get(), lettered.value().get(), zero.value().get()}));

    Hooks::instance().clear();
    EXPECT_FALSE(report(numeric.value(), false));
}

TEST_F(LocalProxyTest, AnUpstreamUrlThatDoesNotParseMakesNoInstance) {
    auto made = BindingInstanceProxy("socks5://1.2.3.4:port", "u", "p", ":60000", "sock", {});
    ASSERT_FALSE(made);
    EXPECT_NE(made.error().find("invalid port"), std::string::npos);
    auto good = BindingInstanceProxy("socks5://1.2.3.4:1080", "u", "p", ":60000", "sock", {});
    ASSERT_TRUE(good);
    EXPECT_EQ(good.value()->ProxyUrl(), "1.2.3.4:1080");
}

TEST_F(LocalProxyTest, ListenASecondTimeReturnsAtOnce) {
    test::FakeSocksServer upstream;
    test::RunningInstance port(upstream.url(), "user", "pw", false);
    auto spare = BindingInstanceProxy("socks5://" + upstream.url(), "u", "p", "127.0.0.1:0", "sock", {});
    auto listener = spare.value()->MakeNet();
    ASSERT_TRUE(listener);
    auto second = test::runOn(test::newStrand(), port.instance->Listen(listener.value()));
    EXPECT_FALSE(second);
}

TEST_F(LocalProxyTest, ClosingTwiceLogsTheRecoveryAndReturnsNoError) {
    std::vector<std::string> lines;
    std::mutex mutex;
    log::setSinkForTesting([&](log::Stream, std::string_view line) {
        std::lock_guard lock(mutex);
        lines.emplace_back(line);
    });
    auto made = BindingInstanceProxy("socks5://127.0.0.1:9", "u", "p", ":0", "sock", {});
    ASSERT_TRUE(made);
    EXPECT_FALSE(made.value()->Close());
    EXPECT_FALSE(made.value()->Close());
    std::lock_guard lock(mutex);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Recovered. Error:\nclose of closed channel"), 1);
}

TEST_F(LocalProxyTest, UpdateProxyInfoSendsTheNextClientToTheNewUpstream) {
    test::FakeSocksServer first;
    test::FakeSocksServer second;
    test::RunningInstance port(first.url(), "user", "pw", false);
    ASSERT_TRUE(test::socks5Connect(io, port.port, "a.example", 80));
    port.server()->UpdateProxyInfo(second.url(), proxy::Credentials{"user2", "pw2", ""});
    ASSERT_TRUE(test::socks5Connect(io, port.port, "b.example", 80));
    EXPECT_EQ(first.logins(), std::vector<std::string>{"user:pw"});
    EXPECT_EQ(first.requests().size(), 1u);
    EXPECT_EQ(second.requests().size(), 1u);
    // The client's login there, and a spare's for the client after it once
    // that is made: all with the new credentials.
    const auto logins = second.logins();
    EXPECT_FALSE(logins.empty());
    for (const auto& login : logins) EXPECT_EQ(login, "user2:pw2");
}

TEST_F(LocalProxyTest, TheConnectivityTestAsksForTheTestTargetAndClosesItsTunnel) {
    test::FakeSocksServer::Script script;
    script.after = test::FakeSocksServer::After::Hold;
    test::FakeSocksServer upstream(script);
    test::RunningInstance port(upstream.url(), "user", "pw", false);
    EXPECT_TRUE(test::runOn(test::newStrand(), port.instance->TestConnect()));
    ASSERT_EQ(upstream.requests().size(), 1u);
    EXPECT_EQ(upstream.requests().front(), bytes({5, 1, 0, 3, 14}) + "www.google.com" + bytes({1, 0xBB}));
    EXPECT_TRUE(test::eventually([&] { return upstream.ended() == 1; }));
}

TEST_F(LocalProxyTest, TheConnectivityTestFailsWhenTheUpstreamRefuses) {
    test::FakeSocksServer::Script script;
    script.reply = [](const std::string&) { return bytes({5, 4, 0, 1, 0, 0, 0, 0, 0, 0}); };
    test::FakeSocksServer upstream(script);
    test::RunningInstance port(upstream.url(), "user", "pw", false);
    EXPECT_FALSE(test::runOn(test::newStrand(), port.instance->TestConnect()));
    auto idle = BindingInstanceProxy("socks5://" + upstream.url(), "u", "p", ":0", "sock", {});
    EXPECT_FALSE(test::runOn(test::newStrand(), idle.value()->TestConnect()));  // never listened
}

TEST_F(LocalProxyTest, ClosingAnInstanceTearsDownItsLiveRelays) {
    test::FakeSocksServer upstream;
    test::RunningInstance port(upstream.url(), "user", "pw", false);
    auto session = test::socks5Connect(io, port.port, "echo.example", 7);
    ASSERT_TRUE(session);
    test::writeAll(session->socket, "ping");
    EXPECT_EQ(readExactly(session->socket, 4), "ping");

    port.instance->Close();
    EXPECT_TRUE(test::peerClosed(session->socket, 2s));
    EXPECT_EQ(port.listening.wait_for(2s), std::future_status::ready);
    EXPECT_TRUE(test::eventually([&] { return upstream.ended() == 1; }));
    // No new client gets in.
    tcp::socket late(io);
    boost::system::error_code error;
    late.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port.port), error);
    EXPECT_TRUE(error);
}

// The address format names the interface a port listens on; on loopback the
// port holds the other loopback address too (its twin), on the same loop.
TEST_F(LocalProxyTest, ListenersBindToTheAddressTheFormatNames) {
    // Outside the ports handed out for outgoing connections, which the tests
    // running beside this one could take between the probe and the bind.
    const auto free = static_cast<uint16_t>(test::findFreePortRange(1));
    ASSERT_NE(free, 0);
    const auto twin = [](const Proxy::Listener& listener) {
        return listener.twin ? listener.twin->local_endpoint().address().to_string() : std::string("none");
    };
    const std::string expectedTwin = test::hasIpv6Loopback() ? "::1" : "none";
    auto loopbackOnly =
        BindingInstanceProxy("socks5://127.0.0.1:9", "u", "p", formatListenAddress("127.0.0.1:%d", free), "sock", {});
    auto listener = loopbackOnly.value()->MakeNet();
    ASSERT_TRUE(listener) << listener.error();
    EXPECT_EQ(listener.value().main->local_endpoint().address().to_string(), "127.0.0.1");
    EXPECT_EQ(twin(listener.value()), expectedTwin);
    if (listener.value().twin) {
        EXPECT_EQ(listener.value().twin->local_endpoint().port(), free);
        EXPECT_EQ(listener.value().twin->get_executor(), listener.value().main->get_executor());
    }
    listener.value().close();

    // No host at all, as the application's default format comes: loopback
    // too, never every interface.
    auto noHost = BindingInstanceProxy("socks5://127.0.0.1:9", "u", "p", formatListenAddress(":%d", free), "sock", {});
    listener = noHost.value()->MakeNet();
    ASSERT_TRUE(listener) << listener.error();
    EXPECT_EQ(listener.value().main->local_endpoint().address().to_string(), "127.0.0.1");
    EXPECT_EQ(listener.value().main->local_endpoint().port(), free);
    EXPECT_EQ(twin(listener.value()), expectedTwin);
    tcp::socket client(io);
    client.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), free));
    listener.value().close();

    // Another loopback address is no name of `localhost`: no twin.
    auto other =
        BindingInstanceProxy("socks5://127.0.0.1:9", "u", "p", formatListenAddress("127.0.0.2:%d", free), "sock", {});
    listener = other.value()->MakeNet();
    ASSERT_TRUE(listener) << listener.error();
    EXPECT_EQ(twin(listener.value()), "none");
    listener.value().close();
}

// Which loopback address a socket must hold beside its own for `localhost`
// to name its port and no other account's.
TEST_F(LocalProxyTest, TheLoopbackTwinIsTheOtherHalfOfLocalhost) {
    const struct {
        const char* address;
        bool v6Only;
        const char* twin;  // "" for none
    } cases[] = {
        {"127.0.0.1", false, "::1"},
        {"0.0.0.0", false, "::1"},  // every IPv4 address, 127.0.0.1 among them
        {"::ffff:127.0.0.1", false, "::1"},
        {"::1", true, "127.0.0.1"},
        {"::", true, "127.0.0.1"},  // every IPv6 address only
        {"::", false, ""},          // dual-stack: both already
        {"127.0.0.2", false, ""},   // no address of `localhost`
        {"192.0.2.7", false, ""},
        {"2001:db8::1", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const auto twin = PortPlaces(SocketPlace({asio::ip::make_address(c.address), 80}, c.v6Only)).twin();
        EXPECT_EQ(twin ? twin->address().to_string() : std::string(), c.twin);
    }
    // An address that covers no loopback keeps the loopback pair beside it.
    const uint64_t pair = test::hasIpv6Loopback() ? 2u : 1u;
    EXPECT_EQ(socketsPerPort("192.0.2.7:%d"), 1u + pair);
    EXPECT_EQ(socketsPerPort("127.0.0.2:%d"), 1u + pair);
    EXPECT_EQ(socketsPerPort("[2001:db8::1]:%d"), 1u + pair);
    EXPECT_EQ(socketsPerPort("[::1]:%d"), 2u);
    EXPECT_EQ(socketsPerPort(":%d"), test::hasIpv6Loopback() ? 2u : 1u);
    EXPECT_EQ(socketsPerPort("0.0.0.0:%d"), test::hasIpv6Loopback() ? 2u : 1u);
    EXPECT_EQ(socketsPerPort("[::]:%d"), 1u);
}

// One rule says whether a port's sockets at two addresses take one another's
// clients (a move binds the new ones beside the old there), and whether one
// address takes every client of another (a forward whose move failed serves
// on at its old address only then).
TEST_F(LocalProxyTest, OneRuleSaysWhichAddressesOfAPortOverlapAndWhichLieWithinAnother) {
    const struct {
        const char* wide;
        bool wideV6Only;
        const char* narrow;
        bool narrowV6Only;
        bool covers;
        bool overlap;
    } addresses[] = {
        {"0.0.0.0", false, "127.0.0.1", false, true, true},
        {"127.0.0.1", false, "0.0.0.0", false, false, true},
        {"::", false, "127.0.0.1", false, true, true},
        {"::", true, "127.0.0.1", false, false, false},
        {"::", true, "::1", true, true, true},
        {"::", true, "::", false, false, true},
        {"::", false, "::", true, true, true},
        {"0.0.0.0", false, "::1", true, false, false},
        {"127.0.0.2", false, "127.0.0.1", false, false, false},
        {"::ffff:127.0.0.1", false, "127.0.0.1", false, true, true},
        {"192.0.2.7", false, "192.0.2.7", false, true, true},
    };
    for (const auto& c : addresses) {
        SCOPED_TRACE(std::string(c.wide) + (c.wideV6Only ? " (IPv6 only)" : "") + " and " + c.narrow +
                     (c.narrowV6Only ? " (IPv6 only)" : ""));
        const auto wide = asio::ip::make_address(c.wide);
        const auto narrow = asio::ip::make_address(c.narrow);
        EXPECT_EQ(net::addressCovers(wide, c.wideV6Only, narrow, c.narrowV6Only), c.covers);
        EXPECT_EQ(net::addressesOverlap(wide, c.wideV6Only, narrow, c.narrowV6Only), c.overlap);
        EXPECT_EQ(net::addressesOverlap(narrow, c.narrowV6Only, wide, c.wideV6Only), c.overlap);
    }
    // Each place with the loopback twin it holds beside it.
    const struct {
        const char* a;
        const char* b;
        bool overlap;
    } places[] = {
        {"127.0.0.1:80", "0.0.0.0:80", true},    {"127.0.0.1:80", "[::1]:80", true},
        {"0.0.0.0:80", "[::1]:80", true},        {"127.0.0.2:80", "[::1]:80", false},
        {"127.0.0.1:80", "127.0.0.1:81", false}, {"192.0.2.7:80", "127.0.0.1:80", false},
        {"[::]:80", "192.0.2.7:80", true},
    };
    for (const auto& c : places) {
        SCOPED_TRACE(std::string(c.a) + " and " + c.b);
        const auto a = listenEndpoint(c.a);
        const auto b = listenEndpoint(c.b);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(PortPlaces(a.value()).overlaps(PortPlaces(b.value())), c.overlap);
        EXPECT_EQ(PortPlaces(b.value()).overlaps(PortPlaces(a.value())), c.overlap);
    }
}

TEST_F(LocalProxyTest, SigintClosesTheInstancesInsteadOfEndingTheProcess) {
    test::FakeSocksServer upstream;
    test::RunningInstance first(upstream.url(), "user", "pw", false);
    test::RunningInstance second(upstream.url(), "user", "pw", false);
    std::raise(SIGINT);
    EXPECT_EQ(first.listening.wait_for(3s), std::future_status::ready);
    EXPECT_EQ(second.listening.wait_for(3s), std::future_status::ready);
    EXPECT_TRUE(first.server()->closed());
}

// The interrupt watch holds the open instances only: one that closed or went
// away leaves nothing behind, however many forwards come and go.
TEST_F(LocalProxyTest, TheInterruptWatchKeepsOnlyOpenInstances) {
    const size_t before = watchedInterruptCount();
    std::vector<std::shared_ptr<SProxy>> kept;
    for (int i = 0; i < 10'000; ++i) {
        auto made = BindingInstanceProxy("socks5://127.0.0.1:9", "u", "p", "127.0.0.1:0", "sock", {});
        ASSERT_TRUE(made);
        if (i % 1000 == 0) {
            kept.push_back(made.value());  // still open
        } else if (i % 2 == 0) {
            made.value()->Close();  // closed, and still referenced for a while
            kept.push_back(made.value());
        }
        // the rest are dropped without a close
    }
    EXPECT_EQ(watchedInterruptCount(), before + 10);
    kept.clear();
    EXPECT_EQ(watchedInterruptCount(), before);
}

// Running out of descriptors for a moment must not end a port for good.
TEST_F(LocalProxyTest, TheAcceptLoopOutlivesRunningOutOfDescriptors) {
#ifdef __SANITIZE_ADDRESS__
    // The sanitizers' runtime opens pipes of its own to check memory; with no
    // descriptor left it reports faults that are not there.
    GTEST_SKIP() << "needs every descriptor, which the sanitizer runtime cannot spare";
#endif
    test::FakeSocksServer upstream;
    test::RunningInstance port(upstream.url(), "user", "pw", false);
    rlimit original{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);

    // The clients' sockets exist first; then every descriptor left is used
    // up, so the accepts of their connections fail with EMFILE until the
    // descriptors come back.
    std::vector<tcp::socket> waiting;
    for (int i = 0; i < 3; ++i) {
        waiting.emplace_back(io);
        waiting.back().open(tcp::v4());
    }
    rlimit lowered = original;
    lowered.rlim_cur = 512;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::vector<int> fillers;
    for (int fd; (fd = ::dup(0)) != -1;) fillers.push_back(fd);
    for (auto& socket : waiting) {
        boost::system::error_code error;
        socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port.port), error);
    }
    std::this_thread::sleep_for(200ms);  // accepts fail with EMFILE meanwhile
    for (int fd : fillers) ::close(fd);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &original), 0);
    waiting.clear();

    auto session = test::socks5Connect(io, port.port, "echo.example", 7);
    ASSERT_TRUE(session);
    test::writeAll(session->socket, "alive");
    EXPECT_EQ(readExactly(session->socket, 5), "alive");
}

// The accept loop makes a client's task and starts it later on the client's
// loop; by then the accept loop may have ended with the instance's last other
// owner. The task holds the instance from the moment it is made.
TEST_F(LocalProxyTest, AClientTaskHoldsItsInstanceFromTheMomentItIsMade) {
    test::FakeSocksServer upstream;
    auto instance = NewProxyServer({}, {"user", "pw", ""}, {}, upstream.url(), [] {});
    instance->upstream()->Socks5Only = true;
    auto pair = test::makeSocketPair(Runtime::instance().connectionExecutor(), io);
    auto task = instance->onNewConn(pair.stream);
    std::weak_ptr<Proxy> watched = instance;
    instance.reset();
    ASSERT_FALSE(watched.expired());

    auto served = asio::co_spawn(pair.stream->executor(), std::move(task), asio::use_future);
    test::writeAll(pair.app, bytes({5, 1, 0}));
    EXPECT_EQ(readExactly(pair.app, 2), bytes({5, 0}));
    pair.app.close();
    ASSERT_EQ(served.wait_for(5s), std::future_status::ready);
    served.get();
    EXPECT_TRUE(test::eventually([&] { return watched.expired(); }));
}

// A connection stays on the loop it was accepted on unless `settle` names
// another; either way its socket works from there, and its task runs there.
TEST(AcceptEach, AConnectionIsServedWhereSettleSendsIt) {
    for (const bool moved : {false, true}) {
        SCOPED_TRACE(moved ? "moved to another loop" : "kept where accepted");
        test::LoopThread accepting;
        test::LoopThread other;
        auto listener = std::make_shared<tcp::acceptor>(accepting.context.get_executor(),
                                                        tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        const uint16_t port = listener->local_endpoint().port();
        const asio::any_io_executor expected =
            moved ? other.context.get_executor() : accepting.context.get_executor();

        std::promise<bool> servedWhereExpected;
        SocketHandler echoFive = [&](tcp::socket socket, ConnectionId,
                                      std::shared_ptr<ConnectionPlace>) -> asio::awaitable<void> {
            servedWhereExpected.set_value(socket.get_executor() == expected &&
                                          expected.target<asio::io_context::executor_type>()->running_in_this_thread());
            std::string word(5, '\0');
            co_await asio::async_read(socket, asio::buffer(word), asio::use_awaitable);
            co_await asio::async_write(socket, asio::buffer(word), asio::use_awaitable);
        };
        ConnectionHome home;
        home.next = [&] { return asio::any_io_executor(accepting.context.get_executor()); };
        home.settle = [&](const asio::any_io_executor& accepted) { return moved ? expected : accepted; };
        auto ended = asio::co_spawn(accepting.context, acceptEach(listener, echoFive, "echo", home), asio::use_future);

        asio::io_context io;
        auto client = test::connectTo(io, port);
        test::writeAll(client, "hello");
        EXPECT_EQ(readExactly(client, 5), "hello");
        EXPECT_TRUE(servedWhereExpected.get_future().get());

        asio::post(accepting.context, [listener] { listener->close(); });
        EXPECT_EQ(ended.get(), asio::error::operation_aborted);
    }
}

// A client's handler that throws ends only that client's task, and its crash
// line carries the client's id like every other line about it; the port goes
// on to serve the next client.
TEST_F(LocalProxyTest, AHandlerThatThrowsLeavesItsCrashLineUnderItsConnectionsId) {
    captureLogLines();
    // Accepting and closing meet on one strand, as on a port's own loop.
    auto listener = std::make_shared<tcp::acceptor>(asio::make_strand(Runtime::instance().executor()),
                                                    tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    const uint16_t port = listener->local_endpoint().port();
    std::mutex servedMutex;
    std::vector<std::string> served;  // each client's id, as its handler saw it
    ServerChannel channel(listener, [](boost::system::error_code) {});
    ServerChannel::Handler breaks = [&](std::shared_ptr<proxy::TcpStream> conn) -> asio::awaitable<void> {
        {
            std::lock_guard lock(servedMutex);
            served.push_back("c" + std::to_string(conn->connection().value()));
        }
        throw std::runtime_error("the handler broke");
        co_return;
    };
    auto ended = asio::co_spawn(listener->get_executor(), channel.ListenTCP(breaks), asio::use_future);

    std::vector<tcp::socket> clients;
    for (int i = 0; i < 2; ++i) clients.push_back(test::connectTo(io, port));
    const auto crashLines = [&] {
        std::vector<test::LogLine> crashed;
        for (const auto& line : capturedLines()) {
            if (line.text == "connection handler crashed , err : the handler broke , \ntrace:") crashed.push_back(line);
        }
        return crashed;
    };
    EXPECT_TRUE(test::eventually([&] { return crashLines().size() == 2; }));
    // The accept loop ends before the channel it runs in goes, whatever the
    // lines said.
    asio::post(listener->get_executor(), [listener] { listener->close(); });
    EXPECT_EQ(ended.get(), asio::error::operation_aborted);

    std::set<std::string> crashedIds;
    for (const auto& line : crashLines()) crashedIds.insert(line.connection);
    std::lock_guard lock(servedMutex);
    EXPECT_EQ(crashedIds, std::set<std::string>(served.begin(), served.end()));
    EXPECT_EQ(crashedIds.size(), 2u);
}

// A direct port serves its first client on the loop its listener accepts on,
// and the clients that come while it is there on the other loops: every one
// of them relays, side by side. Once they are gone, the next client is served
// on the listener's loop again.
TEST_F(LocalProxyTest, ClientsOfADirectPortAtOnceSpreadOverTheLoopsAndAllRelay) {
    test::FakeSocksServer upstream;
    test::RunningInstance port(upstream.url(), "user", "pw", false);
    const auto onListenerLoop = [&] { return port.server()->directClientsOnListenerLoop(); };
    // The accept waiting when the port went direct-only may have been armed
    // for the QUIC path; one client takes it and goes.
    ASSERT_TRUE(test::socks5Connect(io, port.port, "echo.example", 7));
    ASSERT_TRUE(test::eventually([&] { return onListenerLoop() == 0; }));
    std::vector<test::Socks5Session> sessions;
    for (int i = 0; i < 8; ++i) {
        auto session = test::socks5Connect(io, port.port, "echo.example", 7);
        ASSERT_TRUE(session) << i;
        sessions.push_back(std::move(*session));
        EXPECT_EQ(onListenerLoop(), 1) << i;
    }
    for (int i = 7; i >= 0; --i) {
        const std::string word = "client " + std::to_string(i);
        test::writeAll(sessions[i].socket, word);
        EXPECT_EQ(readExactly(sessions[i].socket, word.size()), word);
    }
    sessions.clear();
    ASSERT_TRUE(test::eventually([&] { return onListenerLoop() == 0; }));

    auto later = test::socks5Connect(io, port.port, "echo.example", 7);
    ASSERT_TRUE(later);
    EXPECT_EQ(onListenerLoop(), 1);
    test::writeAll(later->socket, "later");
    EXPECT_EQ(readExactly(later->socket, 5), "later");
}

// A client that has sent its last byte leaves the listener's loop to the
// next client at once, though its upstream keeps their connection open for a
// while yet (as some upstreams do for a second after an end).
TEST_F(LocalProxyTest, AClientThatHasSentItsLastByteLeavesTheListenersLoopToTheNext) {
    test::FakeSocksServer::Script script;
    script.lingerAtEnd = 1500ms;
    test::FakeSocksServer lingering(script);
    test::RunningInstance port(lingering.url(), "user", "pw", false);
    const auto onListenerLoop = [&] { return port.server()->directClientsOnListenerLoop(); };
    ASSERT_TRUE(test::socks5Connect(io, port.port, "echo.example", 7));
    ASSERT_TRUE(test::eventually([&] { return onListenerLoop() == 0; }, 5s));

    auto first = test::socks5Connect(io, port.port, "echo.example", 7);
    ASSERT_TRUE(first);
    EXPECT_EQ(onListenerLoop(), 1);
    test::writeAll(first->socket, "first");
    EXPECT_EQ(readExactly(first->socket, 5), "first");
    first->socket.shutdown(tcp::socket::shutdown_send);
    EXPECT_TRUE(test::eventually([&] { return onListenerLoop() == 0; }, 1s)) << "it left when its client ended";
    EXPECT_FALSE(test::peerClosed(first->socket, 100ms)) << "while the upstream still holds it open";

    auto next = test::socks5Connect(io, port.port, "echo.example", 7);
    ASSERT_TRUE(next);
    EXPECT_EQ(onListenerLoop(), 1) << "the next client is served on the listener's loop";
    test::writeAll(next->socket, "next");
    EXPECT_EQ(readExactly(next->socket, 4), "next");
}

}  // namespace
}  // namespace zantaro::core
