/*
 * Runs the loopback destinations that tunnels lead to: TCP echo, bulk and HTTP, plus a UDP echo.
 * The constructor binds every socket at once, so the ports actually chosen can be read from the
 * endpoints before start. start then spawns one accept loop per TCP listener and the UDP loop, all
 * detached on the listeners' executor. Each accepted connection runs its handler coroutine on its
 * own strand. Each loop holds a shared_ptr copy of its socket, so release drops only this object's
 * references.
 */
#include "testbed/destinations/destinations.h"

#include "testbed/destinations/bulk_pattern.h"
#include "testbed/destinations/gentle_close.h"
#include "testbed/destinations/http_destination.h"
#include "testbed/use_tuple.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <charconv>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zantaro::testbed {

namespace asio = boost::asio;
using asio::ip::tcp;
using asio::ip::udp;

namespace {

// Echo and bulk use one buffer of this size per connection for reads and writes.
constexpr size_t BufferSize = 64 * 1024;

using Serve = std::function<asio::awaitable<void>(tcp::socket)>;

// A fresh strand per accepted socket serialises each connection on its own. operation_aborted or
// bad_descriptor means the acceptor was cancelled or closed, which ends the loop; any other accept
// error is retried at once.
asio::awaitable<void> acceptLoop(std::shared_ptr<tcp::acceptor> acceptor, Serve serve) {
    for (;;) {
        auto strand = asio::make_strand(acceptor->get_executor());
        auto [error, socket] = co_await acceptor->async_accept(strand, Tuple);
        if (error == asio::error::operation_aborted || error == asio::error::bad_descriptor) co_return;
        if (error) continue;
        // Disabling Nagle keeps small echoes and verdict lines from being held back. A failure to
        // set the option is ignored.
        socket.set_option(tcp::no_delay(true), error);
        asio::co_spawn(strand, serve(std::move(socket)), asio::detached);
    }
}

// Echoes each chunk back in full before reading the next, so byte order is kept. When the client
// half-closes, the read fails with eof, the loop ends, and the server answers with its own
// half-close.
asio::awaitable<void> serveEcho(tcp::socket socket) {
    std::vector<uint8_t> buffer(BufferSize);
    boost::system::error_code ignored;
    for (;;) {
        auto [readError, count] = co_await socket.async_read_some(asio::buffer(buffer), Tuple);
        if (readError) break;
        auto [writeError, written] = co_await asio::async_write(socket, asio::buffer(buffer.data(), count), Tuple);
        if (writeError) break;
    }
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    socket.close(ignored);
}

// The whole text must be a decimal number: "", "12x" or a leading sign or space fail, and a value
// past uint64 fails as out of range.
std::optional<uint64_t> parseCount(std::string_view text) {
    uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Sends in chunks of at most 64 KiB, each filled from the running offset so the pattern continues
// across chunks. SEND 100000 writes 65536 bytes and then 34464. A total of 0 goes straight to the
// gentle close, while a write error returns without it.
asio::awaitable<void> sendPattern(tcp::socket& socket, uint64_t total) {
    std::vector<uint8_t> buffer(BufferSize);
    for (uint64_t offset = 0; offset < total;) {
        size_t count = static_cast<size_t>(std::min<uint64_t>(buffer.size(), total - offset));
        fillBulkPattern(offset, std::span<uint8_t>(buffer.data(), count));
        auto [error, written] = co_await asio::async_write(socket, asio::buffer(buffer.data(), count), Tuple);
        if (error) co_return;
        offset += count;
    }
    co_await closeGently(socket);
}

// Bytes already in `early`, read along with the command line, are checked first. Only the first
// mismatch is recorded, and counting stops at total, so any extra bytes are ignored. A read error,
// including eof before total, ends the exchange without a verdict.
asio::awaitable<void> receivePattern(tcp::socket& socket, asio::streambuf& early, uint64_t total) {
    std::vector<uint8_t> buffer(BufferSize);
    std::optional<uint64_t> firstBad;
    uint64_t offset = 0;
    auto check = [&](const uint8_t* data, size_t count) {
        for (size_t i = 0; i < count && offset < total; ++i, ++offset) {
            if (!firstBad && data[i] != bulkPatternByte(offset)) firstBad = offset;
        }
    };
    auto buffered = early.data();
    check(static_cast<const uint8_t*>(buffered.data()), buffered.size());
    while (offset < total) {
        auto [error, count] = co_await socket.async_read_some(asio::buffer(buffer), Tuple);
        if (error) co_return;
        check(buffer.data(), count);
    }
    // If all 100 bytes are right the reply is "OK 100\n"; a first mismatch at offset 7 gives "BAD
    // 7\n".
    std::string verdict = firstBad ? "BAD " + std::to_string(*firstBad) + "\n" : "OK " + std::to_string(total) + "\n";
    co_await asio::async_write(socket, asio::buffer(verdict), Tuple);
    boost::system::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_send, ignored);
}

asio::awaitable<void> serveBulk(tcp::socket socket) {
    // The 64 MiB cap on the streambuf bounds the command line; a longer line makes the read fail
    // and the coroutine end. lineLength counts the '\n', hence the -1. A "\r\n" ending keeps the
    // '\r', so parsing fails and the reply is ERR.
    asio::streambuf input(64 * 1024 * 1024);
    auto [error, lineLength] = co_await asio::async_read_until(socket, input, '\n', Tuple);
    if (error) co_return;
    std::string line(static_cast<const char*>(input.data().data()), lineLength - 1);
    input.consume(lineLength);
    std::string_view text = line;
    // rfind(prefix, 0) == 0 tests whether the text starts with the prefix.
    if (text.rfind("SEND ", 0) == 0) {
        if (auto count = parseCount(text.substr(5))) {
            co_await sendPattern(socket, *count);
            co_return;
        }
    } else if (text.rfind("RECV ", 0) == 0) {
        if (auto count = parseCount(text.substr(5))) {
            co_await receivePattern(socket, input, *count);
            co_return;
        }
    }
    // An unknown command or a bad number gets "ERR\n", and the socket closes when the coroutine
    // returns.
    std::string refusal = "ERR\n";
    co_await asio::async_write(socket, asio::buffer(refusal), Tuple);
}

// One socket serves every sender, and each reply goes to the endpoint its datagram came from. Send
// errors are ignored.
asio::awaitable<void> serveUdpEcho(std::shared_ptr<udp::socket> socket) {
    std::vector<uint8_t> buffer(65536);
    udp::endpoint sender;
    for (;;) {
        auto [error, count] = co_await socket->async_receive_from(asio::buffer(buffer), sender, Tuple);
        if (error == asio::error::operation_aborted || error == asio::error::bad_descriptor) co_return;
        if (error) continue;
        co_await socket->async_send_to(asio::buffer(buffer.data(), count), sender, Tuple);
    }
}

// reuse_address lets a listener bind a port that still has connections in TIME_WAIT. These
// overloads throw on failure, so a busy port fails the constructor.
std::shared_ptr<tcp::acceptor> listen(const asio::any_io_executor& executor, const asio::ip::address& address,
                                      uint16_t port) {
    auto acceptor = std::make_shared<tcp::acceptor>(executor);
    tcp::endpoint endpoint(address, port);
    acceptor->open(endpoint.protocol());
    acceptor->set_option(tcp::acceptor::reuse_address(true));
    acceptor->bind(endpoint);
    acceptor->listen();
    return acceptor;
}

}  // namespace

struct Destinations::Listeners {
    std::shared_ptr<tcp::acceptor> echo;
    std::shared_ptr<tcp::acceptor> http;
    std::shared_ptr<tcp::acceptor> bulk;
    std::shared_ptr<udp::socket> udpEcho;
};

Destinations::Destinations(const asio::any_io_executor& executor, const asio::ip::address& address,
                           const DestinationPorts& ports)
    : listeners_(std::make_shared<Listeners>()), httpLog_(std::make_shared<RequestLog>()) {
    listeners_->echo = listen(executor, address, ports.echo);
    listeners_->http = listen(executor, address, ports.http);
    listeners_->bulk = listen(executor, address, ports.bulk);
    // This constructor opens and binds the UDP socket in one step.
    listeners_->udpEcho = std::make_shared<udp::socket>(executor, udp::endpoint(address, ports.udpEcho));
    // local_endpoint read after binding gives the real port when 0 was asked for.
    echo_ = listeners_->echo->local_endpoint();
    http_ = listeners_->http->local_endpoint();
    bulk_ = listeners_->bulk->local_endpoint();
    udpEcho_ = listeners_->udpEcho->local_endpoint();
}

Destinations::~Destinations() = default;

void Destinations::start() {
    // Every loop runs on the executor passed to the constructor, reached here through the echo
    // acceptor.
    auto executor = listeners_->echo->get_executor();
    asio::co_spawn(executor, acceptLoop(listeners_->echo, serveEcho), asio::detached);
    asio::co_spawn(executor, acceptLoop(listeners_->bulk, serveBulk), asio::detached);
    // The handler copies the shared log pointer, so HTTP connections keep the log alive apart from
    // this object.
    auto log = httpLog_;
    Serve http = [log](tcp::socket socket) { return serveHttpDestination(std::move(socket), log); };
    asio::co_spawn(executor, acceptLoop(listeners_->http, std::move(http)), asio::detached);
    asio::co_spawn(executor, serveUdpEcho(listeners_->udpEcho), asio::detached);
}

void Destinations::release() {
    listeners_.reset();
}

}  // namespace zantaro::testbed
