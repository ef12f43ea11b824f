/*
 * dialDirect splits "host:port" and connects, to a literal address at once or to each resolved
 * address in turn. After a pause it tries exactly once more. loginDirect runs authTCPConn's
 * greeting and login exchange under a deadline armed over the connection. It closes the connection
 * on any failure, so callers get either a logged-in stream or none.
 */
#include "proxy/direct_path.h"

#include "proxy/stream_deadline.h"
#include "proxy/wire/socks5_auth.h"
#include "timeouts.h"
#include "utils/close_on_exec.h"
#include "utils/host_port.h"
#include "utils/ip_address.h"
#include "utils/use_tuple.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <optional>

namespace zantaro::core::proxy {
namespace {

using asio::ip::tcp;

// A literal address needs no resolver (whose answer comes from a thread of
// its own, a round trip per connection).
std::optional<tcp::endpoint> literalEndpoint(const std::string& host, const std::string& port) {
    const auto address = ipLiteral(host);
    const auto number = parseDecimal(port);
    // Out-of-range ports such as 70000 or -1 fall back to the resolver path.
    if (!address || !number || *number < 0 || *number > 65535) return std::nullopt;
    return tcp::endpoint(*address, static_cast<unsigned short>(*number));
}

// A fresh socket and how its connect went. On loopback and on a fast network
// the connect is often complete when connect() returns, so the socket is
// looked at before the loop is asked to wait for it.
asio::awaitable<std::pair<tcp::socket, boost::system::error_code>> connectTo(asio::any_io_executor executor,
                                                                             tcp::endpoint endpoint) {
    tcp::socket socket(executor);
    boost::system::error_code error;
    error = openCloseOnExec(socket, endpoint.protocol());
    // Non-blocking, so ::connect returns EINPROGRESS at once instead of blocking the loop's
    // thread.
    if (!error) socket.non_blocking(true, error);
    if (error) co_return std::pair{std::move(socket), error};
    const int fd = socket.native_handle();
    // The connect completed inside the call; error is still clear.
    if (::connect(fd, endpoint.data(), static_cast<socklen_t>(endpoint.size())) == 0) {
        co_return std::pair{std::move(socket), error};
    }
    // An interrupted connect goes on by itself, like one in progress.
    if (errno != EINPROGRESS && errno != EINTR) {
        // errno is read right after the failing connect, before any other call can change it.
        error.assign(errno, boost::system::system_category());
        co_return std::pair{std::move(socket), error};
    }
    pollfd entry{fd, POLLOUT, 0};
    // A zero timeout only looks: a result of 1 means the connect has already finished, whether it
    // succeeded or failed, so no wait is needed.
    if (::poll(&entry, 1, 0) != 1) {
        auto [waitError] = co_await socket.async_wait(tcp::socket::wait_write, useTuple);
        if (waitError) co_return std::pair{std::move(socket), waitError};
    }
    int outcome = 0;
    socklen_t length = sizeof outcome;
    // SO_ERROR holds the connect's result, 0 on success; if getsockopt itself fails, its errno
    // stands in.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &outcome, &length) != 0) outcome = errno;
    error.assign(outcome, boost::system::system_category());
    co_return std::pair{std::move(socket), error};
}

asio::awaitable<Expected<std::shared_ptr<TcpStream>, Failure>> connectOnce(std::string host, std::string port) {
    auto executor = co_await asio::this_coro::executor;
    if (auto endpoint = literalEndpoint(host, port)) {
        auto connecting = connectTo(executor, *endpoint);
        auto [socket, connectError] = co_await std::move(connecting);
        if (connectError) co_return Unexpected{Failure::of(connectError)};
        co_return std::make_shared<TcpStream>(std::move(socket));
    }
    tcp::resolver resolver(executor);
    auto [resolveError, endpoints] = co_await resolver.async_resolve(host, port, useTuple);
    if (resolveError) co_return Unexpected{Failure::of(resolveError)};
    // Each address in turn until one answers, each on a socket of its own.
    boost::system::error_code connectError = asio::error::not_found;
    for (const auto& entry : endpoints) {
        auto connecting = connectTo(executor, entry.endpoint());
        auto [socket, error] = co_await std::move(connecting);
        // The first address that connects wins; sockets that failed go out of scope and are
        // closed.
        if (!error) co_return std::make_shared<TcpStream>(std::move(socket));
        connectError = error;
    }
    // The error reported is the last address's.
    co_return Unexpected{Failure::of(connectError)};
}

// One reply of the handshake: what arrived until at least two bytes were in.
// A reply that came with more bytes than that is reported by its size.
asio::awaitable<std::pair<std::string, boost::system::error_code>> readHandshakeReply(std::shared_ptr<TcpStream> conn) {
    char buffer[262];
    std::size_t received = 0;
    // Reads accumulate until two bytes are in: a 1-byte read followed by another 1-byte read ends
    // the loop.
    while (received < 2) {
        auto result = co_await conn->readSome(asio::buffer(buffer + received, sizeof buffer - received));
        received += result.bytes;
        // An error that came with at least two bytes is ignored and those bytes are returned as
        // the reply.
        if (result.error && received < 2) co_return std::pair{std::string(buffer, received), result.error};
        // A read with no bytes and no error is treated as the end of the stream.
        if (result.bytes == 0 && !result.error) co_return std::pair{std::string(buffer, received), asio::error::eof};
    }
    co_return std::pair{std::string(buffer, received), boost::system::error_code{}};
}

}  // namespace

asio::awaitable<Expected<std::shared_ptr<TcpStream>, Failure>> dialDirect(std::string proxyUrl) {
    auto split = splitHostPort(proxyUrl);
    if (!split) {
        co_return Unexpected{Failure{make_error_code(asio::error::invalid_argument), split.error()}};
    }
    auto first = connectOnce(split.value().host, split.value().port);
    auto result = co_await std::move(first);
    if (result) co_return result;

    auto executor = co_await asio::this_coro::executor;
    // One retry after directRedialPause; the wait's own error is ignored.
    asio::steady_timer pause(executor, Timeouts::current().directRedialPause);
    co_await pause.async_wait(useTuple);
    auto second = connectOnce(split.value().host, split.value().port);
    // The second attempt's result, success or failure, is final.
    co_return co_await std::move(second);
}

asio::awaitable<Expected<void, Failure>> authTCPConn(std::shared_ptr<TcpStream> conn, Credentials auth) {
    auto greeted = co_await conn->write(asio::buffer(kDirectGreeting.data(), kDirectGreeting.size()));
    if (greeted.error) co_return Unexpected{Failure::of(greeted.error)};

    auto readingGreeting = readHandshakeReply(conn);
    auto [greetingReply, greetingError] = co_await std::move(readingGreeting);
    if (greetingError) co_return Unexpected{Failure::of(greetingError)};
    // checkGreetingReply returns a problem text only when the reply is unacceptable.
    if (auto problem = checkGreetingReply(greetingReply)) {
        co_return Unexpected{Failure::with(ProxyErrc::handshake_failed, *problem)};
    }

    auto login = buildLogin(auth.Username, auth.Password);
    // buildLogin can turn down the credentials before anything is sent.
    if (!login) co_return Unexpected{Failure::with(ProxyErrc::handshake_failed, login.error())};
    auto sent = co_await conn->write(asio::buffer(login.value()));
    if (sent.error) {
        co_return Unexpected{Failure{sent.error, "proxy server error: " + sent.error.message()}};
    }

    auto readingLogin = readHandshakeReply(conn);
    auto [loginReply, loginError] = co_await std::move(readingLogin);
    if (loginError) co_return Unexpected{Failure::of(loginError)};
    const auto verdict = checkLoginReply(loginReply);
    if (verdict.sizeError) co_return Unexpected{Failure::with(ProxyErrc::handshake_failed, *verdict.sizeError)};
    if (verdict.rejectedStatus) {
        char text[64];
        // The status is printed in hex: 0x10 reads "status=10".
        std::snprintf(text, sizeof text, "PROXY: authentication failed: status=%x", *verdict.rejectedStatus);
        co_return Unexpected{Failure::with(ProxyErrc::auth_rejected, text)};
    }
    co_return Expected<void, Failure>{};
}

asio::awaitable<Expected<void, Failure>> loginDirect(std::shared_ptr<TcpStream> conn, Credentials auth) {
    auto executor = co_await asio::this_coro::executor;
    auto deadline = StreamDeadline::arm(executor, Timeouts::current().directLogin, conn);
    auto authenticating = authTCPConn(conn, std::move(auth));
    auto loggedIn = co_await std::move(authenticating);
    // fired is checked after the exchange has ended, so any failure under a fired deadline is
    // reported as login_timeout instead of its I/O error.
    deadline->finish();
    if (deadline->fired()) loggedIn = Unexpected{Failure::of(make_error_code(ProxyErrc::login_timeout))};
    // A failed login never leaves a half-open connection with its caller.
    if (!loggedIn) conn->close();
    co_return loggedIn;
}

}  // namespace zantaro::core::proxy
