// Small blocking helpers for tests that play a peer on loopback.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <chrono>
#include <optional>
#include <string>

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

namespace zantaro::test {

namespace asio = boost::asio;
using asio::ip::tcp;

// Makes blocking reads on the socket give up after `timeout`.
inline void setReadTimeout(tcp::socket& socket, std::chrono::milliseconds timeout) {
    timeval tv{};
    tv.tv_sec = timeout.count() / 1000;
    tv.tv_usec = (timeout.count() % 1000) * 1000;
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

// Exactly `count` bytes, or nothing when the peer closed or went quiet.
inline std::optional<std::string> readExactly(tcp::socket& socket, size_t count) {
    std::string data(count, '\0');
    boost::system::error_code error;
    asio::read(socket, asio::buffer(data), error);
    if (error) return std::nullopt;
    return data;
}

// True when the peer has closed the connection (read gives end of stream).
inline bool peerClosed(tcp::socket& socket, std::chrono::milliseconds within) {
    setReadTimeout(socket, within);
    char byte;
    boost::system::error_code error;
    socket.read_some(asio::buffer(&byte, 1), error);
    return error == asio::error::eof || error == asio::error::connection_reset;
}

// A listening socket on 127.0.0.1 with a free port.
class LoopbackListener {
public:
    LoopbackListener() : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {}

    uint16_t port() const { return acceptor_.local_endpoint().port(); }

    // The next connection, or nothing within `timeout`.
    std::optional<tcp::socket> accept(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        pollfd waiting{acceptor_.native_handle(), POLLIN, 0};
        if (::poll(&waiting, 1, static_cast<int>(timeout.count())) != 1) return std::nullopt;
        boost::system::error_code error;
        tcp::socket socket(io_);
        acceptor_.accept(socket, error);
        if (error) return std::nullopt;
        setReadTimeout(socket, std::chrono::seconds(5));
        return socket;
    }

private:
    asio::io_context io_;
    tcp::acceptor acceptor_;
};

}  // namespace zantaro::test
