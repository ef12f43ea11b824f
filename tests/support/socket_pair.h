// A connected loopback TCP pair: one end as the core's byte stream on a
// strand, the other a plain blocking socket the test drives.
#pragma once

#include "proxy/tcp_stream.h"
#include "support/loopback.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <memory>

namespace zantaro::test {

struct SocketPair {
    std::shared_ptr<core::proxy::TcpStream> stream;
    tcp::socket app;
};

template <typename Executor>
SocketPair makeSocketPair(const Executor& executor, asio::io_context& appIo) {
    tcp::acceptor acceptor(appIo, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    tcp::socket app(appIo);
    app.connect(acceptor.local_endpoint());
    tcp::socket inner(executor);
    acceptor.accept(inner);
    return {std::make_shared<core::proxy::TcpStream>(std::move(inner)), std::move(app)};
}

// Everything the peer sends until it closes (or goes quiet for `quiet`).
inline std::string readToEnd(tcp::socket& socket, std::chrono::milliseconds quiet = kDefaultWait) {
    std::string all;
    char buffer[8192];
    while (readable(socket.native_handle(), quiet)) {
        boost::system::error_code error;
        const size_t count = socket.read_some(asio::buffer(buffer), error);
        all.append(buffer, count);
        if (error) break;
    }
    return all;
}

// Everything the peer sends before it closes; none when it went quiet instead.
inline std::optional<std::string> readUntilClosed(tcp::socket& socket,
                                                  std::chrono::milliseconds quiet = std::chrono::seconds(3)) {
    std::string all;
    char buffer[8192];
    for (;;) {
        if (!readable(socket.native_handle(), quiet)) return std::nullopt;
        boost::system::error_code error;
        const size_t count = socket.read_some(asio::buffer(buffer), error);
        all.append(buffer, count);
        if (error == asio::error::eof || error == asio::error::connection_reset) return all;
        if (error) return std::nullopt;
    }
}

inline void writeAll(tcp::socket& socket, const std::string& data) {
    asio::write(socket, asio::buffer(data));
}

// Closes with a reset instead of a FIN.
inline void resetConnection(tcp::socket& socket) {
    socket.set_option(asio::socket_base::linger(true, 0));
    socket.close();
}

}  // namespace zantaro::test
