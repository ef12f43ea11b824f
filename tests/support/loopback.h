// Small blocking helpers for tests that play a peer on loopback. Every wait is
// bounded with poll(): Asio's own blocking reads would wait forever.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include <chrono>
#include <optional>
#include <string>

#include <poll.h>
#include <sys/socket.h>

namespace zantaro::test {

namespace asio = boost::asio;
using asio::ip::tcp;

inline constexpr std::chrono::milliseconds kDefaultWait{5000};

// True when the socket has something to read (data or the end) within `wait`.
inline bool readable(int fd, std::chrono::milliseconds wait) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, static_cast<int>(wait.count())) == 1;
}

// Exactly `count` bytes, or nothing when the peer closed or went quiet.
inline std::optional<std::string> readExactly(tcp::socket& socket, size_t count,
                                              std::chrono::milliseconds wait = kDefaultWait) {
    std::string data(count, '\0');
    size_t have = 0;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (have < count) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !readable(socket.native_handle(), left)) return std::nullopt;
        boost::system::error_code error;
        have += socket.read_some(asio::buffer(data.data() + have, count - have), error);
        if (error) return std::nullopt;
    }
    return data;
}

// True when the peer has closed the connection (a read gives end of stream
// or a reset) within `within`.
inline bool peerClosed(tcp::socket& socket, std::chrono::milliseconds within) {
    if (!readable(socket.native_handle(), within)) return false;
    char byte;
    boost::system::error_code error;
    socket.read_some(asio::buffer(&byte, 1), error);
    return error == asio::error::eof || error == asio::error::connection_reset;
}

// Whether a connection to 127.0.0.1 on `port` is refused outright, as a port
// nothing listens on refuses it. A listener that never accepts lets the
// connection in and leaves the client waiting instead.
inline bool connectionRefused(uint16_t port) {
    asio::io_context io;
    tcp::socket socket(io);
    boost::system::error_code error;
    socket.connect({asio::ip::make_address("127.0.0.1"), port}, error);
    return error == asio::error::connection_refused;
}

// A listening socket on 127.0.0.1 with a free port.
class LoopbackListener {
public:
    LoopbackListener() : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {}

    uint16_t port() const { return acceptor_.local_endpoint().port(); }

    // The next connection, or nothing within `timeout`.
    std::optional<tcp::socket> accept(std::chrono::milliseconds timeout = kDefaultWait) {
        if (!readable(acceptor_.native_handle(), timeout)) return std::nullopt;
        boost::system::error_code error;
        tcp::socket socket(io_);
        acceptor_.accept(socket, error);
        if (error) return std::nullopt;
        return socket;
    }

private:
    asio::io_context io_;
    tcp::acceptor acceptor_;
};

}  // namespace zantaro::test
