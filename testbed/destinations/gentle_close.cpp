/*
 * Closes a TCP socket after half-closing it and draining what the peer still sends, until the peer
 * closes or a one-second linger runs out. Closing only after the drain keeps unread incoming data
 * from turning the close into a reset, which could discard bytes the peer has not read yet.
 */
#include "testbed/destinations/gentle_close.h"
#include "testbed/use_tuple.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <array>
#include <chrono>

namespace zantaro::testbed {

namespace asio = boost::asio;

namespace {

constexpr std::chrono::milliseconds LingerTime{1000};

// Reads and throws data away until any error, including eof when the peer finishes.
asio::awaitable<void> discardUntilEnd(asio::ip::tcp::socket& socket) {
    std::array<char, 4096> sink;
    for (;;) {
        auto [error, count] = co_await socket.async_read_some(asio::buffer(sink), Tuple);
        if (error) co_return;
    }
}

}  // namespace

asio::awaitable<void> closeGently(asio::ip::tcp::socket& socket) {
    using namespace asio::experimental::awaitable_operators;
    boost::system::error_code ignored;
    socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    asio::steady_timer linger{co_await asio::this_coro::executor, LingerTime};
    // The || operator waits for whichever side finishes first and cancels the other.
    co_await (discardUntilEnd(socket) || linger.async_wait(Tuple));
    socket.close(ignored);
}

}  // namespace zantaro::testbed
