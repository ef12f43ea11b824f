/*
 * Benchmarks client traffic against the test bed's destinations. Each connection follows a Route:
 * straight to the destination when socksPort is 0, otherwise through a local SOCKS5 or HTTP
 * CONNECT port to the route's name on port 9. A line protocol follows: "SEND n\n" to receive n
 * bytes, or "RECV n\n" to push n bytes and get back a line starting "OK ". The blocking helpers
 * run on the caller's thread. concurrentFetch runs coroutines on four threads sharing one
 * io_context, and parallelDownloadBitsPerSecond uses one thread per stream.
 */
#include "bench_clients.h"

#include "proxy/wire/http_replies.h"
#include "support/socks5_client.h"
#include "testbed/destinations/bulk_pattern.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace zantaro::bench {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using core::proxy::kReplyConnectionEstablished;

const tcp::endpoint& localPort(uint16_t port) {
    // thread_local keeps the returned reference valid per thread. Each call overwrites it, so
    // callers copy it before the next call.
    thread_local tcp::endpoint endpoint;
    endpoint = tcp::endpoint(asio::ip::make_address("127.0.0.1"), port);
    return endpoint;
}

std::string httpConnectRequest(const std::string& name, uint16_t port) {
    const std::string target = name + ":" + std::to_string(port);
    // Example: name "bulk", port 9 gives "CONNECT bulk:9 HTTP/1.1\r\nHost: bulk:9\r\n\r\n".
    return "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n";
}

// A connected socket at the route's end, the SOCKS5 handshake (or the HTTP
// CONNECT) done the way a careful client does it (each step waits for its answer).
tcp::socket open(asio::io_context& io, const Route& route) {
    tcp::socket socket(io);
    if (route.socksPort == 0) {
        socket.connect(route.destination);
        // no_delay turns off Nagle's algorithm, so the short requests go out at once instead of
        // waiting to be merged.
        socket.set_option(tcp::no_delay(true));
        return socket;
    }
    socket.connect(localPort(route.socksPort));
    socket.set_option(tcp::no_delay(true));
    char reply[64];
    if (route.httpConnect) {
        asio::write(socket, asio::buffer(httpConnectRequest(route.name, 9)));
        // Reads exactly as many bytes as the expected reply has, then compares them whole.
        asio::read(socket, asio::buffer(reply, kReplyConnectionEstablished.size()));
        if (std::string_view(reply, kReplyConnectionEstablished.size()) != kReplyConnectionEstablished) {
            throw std::runtime_error("CONNECT refused");
        }
        return socket;
    }
    std::optional<std::pair<std::string, std::string>> login;
    if (!route.user.empty()) login.emplace(route.user, route.password);
    // Logs in only when the route names a user; otherwise the greeting offers no login.
    if (!test::socks5Greet(socket, login)) throw std::runtime_error("greeting or login refused");
    asio::write(socket, asio::buffer(test::socks5ConnectRequest(route.name, 9)));
    // A SOCKS5 reply with an IPv4 bound address is 10 bytes. Byte 1 is the reply code, and 0 means
    // success.
    asio::read(socket, asio::buffer(reply, 10));
    if (reply[1] != 0) throw std::runtime_error("connect refused");
    return socket;
}

double bitsPerSecond(uint64_t bytes, Clock::duration took) {
    // Example: 1,000,000 bytes in 0.5 s gives 16,000,000 bits/s.
    return static_cast<double>(bytes) * 8.0 / std::chrono::duration<double>(took).count();
}

// A whole number of pattern periods, so repeated writes stay in step.
const std::string& patternBlock() {
    // Filled from pattern offset 0 once, on first use. Every write of the block, or of its start,
    // then continues the pattern the receiver expects.
    static const std::string block = [] {
        std::string out(251 * 4096, '\0');
        testbed::fillBulkPattern(0, std::span<uint8_t>(reinterpret_cast<uint8_t*>(out.data()), out.size()));
        return out;
    }();
    return block;
}

// Takes the route by value, so the coroutine keeps its own copy after co_spawn returns. as_tuple
// returns errors as values, so no step throws.
asio::awaitable<void> fetchOnce(Route route, size_t bytes, std::atomic<int>* failures) {
    auto executor = co_await asio::this_coro::executor;
    tcp::socket socket(executor);
    constexpr auto token = asio::as_tuple(asio::use_awaitable);
    // `auto` copies the endpoint out of localPort's thread-local, so later calls on this thread
    // cannot change it.
    const auto target = route.socksPort == 0 ? route.destination : localPort(route.socksPort);
    auto [connectError] = co_await socket.async_connect(target, token);
    char buffer[16384];
    if (!connectError && route.httpConnect) {
        const std::string request = httpConnectRequest(route.name, 9);
        co_await asio::async_write(socket, asio::buffer(request), token);
        auto [error, count] =
            co_await asio::async_read(socket, asio::buffer(buffer, kReplyConnectionEstablished.size()), token);
        if (error || std::string_view(buffer, count) != kReplyConnectionEstablished) {
            connectError = asio::error::connection_refused;
        }
    } else if (!connectError && route.socksPort != 0) {
        co_await asio::async_write(socket, asio::buffer("\x05\x01\x00", 3), token);
        auto [e1, n1] = co_await asio::async_read(socket, asio::buffer(buffer, 2), token);
        const std::string request = test::socks5ConnectRequest(route.name, 9);
        co_await asio::async_write(socket, asio::buffer(request), token);
        auto [e2, n2] = co_await asio::async_read(socket, asio::buffer(buffer, 10), token);
        // Both reads are checked together after the request is sent. Any error, or a non-zero
        // reply code, counts as a refused connect.
        if (e1 || e2 || buffer[1] != 0) connectError = asio::error::connection_refused;
    }
    if (connectError) {
        ++*failures;
        co_return;
    }
    const std::string command = "SEND " + std::to_string(bytes) + "\n";
    co_await asio::async_write(socket, asio::buffer(command), token);
    size_t received = 0;
    // Stops at the requested count or at the first error. Any shortfall is one failure.
    while (received < bytes) {
        auto [error, count] = co_await socket.async_read_some(asio::buffer(buffer), token);
        received += count;
        if (error) break;
    }
    if (received != bytes) ++*failures;
}

}  // namespace

double downloadBitsPerSecond(const Route& bulk, uint64_t bytes) {
    asio::io_context io;
    // Connecting and the handshake happen before the clock starts, so only the transfer is timed.
    auto socket = open(io, bulk);
    std::vector<char> buffer(256 * 1024);
    const auto began = Clock::now();
    asio::write(socket, asio::buffer("SEND " + std::to_string(bytes) + "\n"));
    uint64_t received = 0;
    while (received < bytes) received += socket.read_some(asio::buffer(buffer));
    return bitsPerSecond(bytes, Clock::now() - began);
}

double uploadBitsPerSecond(const Route& bulk, uint64_t bytes) {
    asio::io_context io;
    auto socket = open(io, bulk);
    const auto& block = patternBlock();
    const auto began = Clock::now();
    // Writes block-sized chunks with a shorter last one. Example: 1,500,000 bytes go as 1,028,096
    // then 471,904.
    asio::write(socket, asio::buffer("RECV " + std::to_string(bytes) + "\n"));
    uint64_t sent = 0;
    while (sent < bytes) {
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>(block.size(), bytes - sent));
        asio::write(socket, asio::buffer(block.data(), chunk));
        sent += chunk;
    }
    char answer[64];
    const size_t count = socket.read_some(asio::buffer(answer));
    // Timing ends only after the receiver's answer arrives, so it includes the receiver taking the
    // last bytes.
    const auto took = Clock::now() - began;
    // The answer comes from a single read_some and must begin with "OK ".
    if (std::string(answer, count).rfind("OK ", 0) != 0)
        throw std::runtime_error("upload answered " + std::string(answer, count));
    return bitsPerSecond(bytes, took);
}

std::vector<double> connectToFirstByte(const Route& echo, int samples) {
    asio::io_context io;
    std::vector<double> micros;
    micros.reserve(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i) {
        const auto began = Clock::now();
        // Each sample opens a fresh connection, so the handshake through the route counts in the
        // time.
        auto socket = open(io, echo);
        asio::write(socket, asio::buffer("x", 1));
        char byte;
        asio::read(socket, asio::buffer(&byte, 1));
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - began).count());
    }
    return micros;
}

double concurrentFetch(const Route& bulk, int connections, size_t bytesEach) {
    asio::io_context io;
    std::atomic<int> failures{0};
    const auto began = Clock::now();
    for (int i = 0; i < connections; ++i) {
        // All fetches are queued before any thread runs. io.run then returns on each thread once
        // every coroutine has finished.
        asio::co_spawn(io, fetchOnce(bulk, bytesEach, &failures), asio::detached);
    }
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back([&io] { io.run(); });
    for (auto& thread : threads) thread.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    // The elapsed time is returned only when every fetch got all its bytes.
    if (failures.load() > 0) throw std::runtime_error(std::to_string(failures.load()) + " fetches failed");
    return seconds;
}

std::vector<double> parallelDownloadBitsPerSecond(const Route& bulk, int streams, uint64_t bytes) {
    asio::io_context io;
    std::vector<tcp::socket> sockets;
    // All streams connect one after another before timing starts.
    for (int i = 0; i < streams; ++i) sockets.push_back(open(io, bulk));
    std::vector<std::atomic<uint64_t>> received(static_cast<size_t>(streams));
    std::atomic<bool> oneDone{false};
    const auto began = Clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < streams; ++i) {
        threads.emplace_back([&, i] {
            auto& socket = sockets[static_cast<size_t>(i)];
            auto& count = received[static_cast<size_t>(i)];
            std::vector<char> buffer(256 * 1024);
            asio::write(socket, asio::buffer("SEND " + std::to_string(bytes) + "\n"));
            boost::system::error_code error;
            // The counter is atomic because the main thread reads it while this thread still adds
            // to it.
            while (count.load(std::memory_order_relaxed) < bytes && !error) {
                count.fetch_add(socket.read_some(asio::buffer(buffer), error), std::memory_order_relaxed);
            }
            oneDone.store(true);
        });
    }
    while (!oneDone.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto took = Clock::now() - began;
    std::vector<double> rates;
    // Rates use each stream's bytes at that moment. Example: a stream that had 30,000,000 bytes
    // when the first finished after 1.0 s gives 240,000,000 bits/s.
    for (auto& count : received) rates.push_back(bitsPerSecond(count.load(), took));
    // Joined only after the rates are taken, so the slower streams keep reading to their end
    // before the function returns.
    for (auto& thread : threads) thread.join();
    return rates;
}

}  // namespace zantaro::bench
