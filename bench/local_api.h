// One request to the core's local HTTP API on a fresh connection, for the
// benchmarks' setting up and checks.
#pragma once

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace zantaro::bench {

// The reply's body; throws when the API cannot be reached or answers other than 200.
inline std::string getOnce(uint16_t port, const std::string& target) {
    namespace asio = boost::asio;
    namespace http = boost::beast::http;
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), port});
    http::request<http::empty_body> request{http::verb::get, target, 11};
    request.set(http::field::host, "127.0.0.1");
    http::write(socket, request);
    boost::beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(socket, buffer, response);
    if (response.result_int() != 200) {
        throw std::runtime_error(target + " answered " + std::to_string(response.result_int()) + ": " +
                                 response.body());
    }
    return response.body();
}

}  // namespace zantaro::bench
