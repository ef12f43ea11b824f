// What the testbed's own tests share: a started testbed, a blocking HTTP
// client for its REST API, and small byte helpers.
#pragma once

#include "testbed/testbed.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace zantaro::testbed {
namespace asio = boost::asio;
}

namespace zantaro::testbed::testing {

namespace http = boost::beast::http;

struct HttpReply {
    int status = 0;
    std::string contentType;
    std::string body;
    nlohmann::ordered_json json() const { return nlohmann::ordered_json::parse(body); }
};

// One request on a fresh connection; the reply, or status 0 when none came
// within `timeout`.
inline HttpReply httpRequest(uint16_t port, const std::string& method, const std::string& target,
                             const std::map<std::string, std::string>& headers = {}, const std::string& body = {},
                             std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), port});
    http::request<http::string_body> request{http::string_to_verb(method), target, 11};
    request.set(http::field::host, "127.0.0.1");
    for (const auto& [name, value] : headers) request.set(name, value);
    request.body() = body;
    request.prepare_payload();
    http::write(socket, request);
    boost::beast::flat_buffer buffer;
    http::response<http::string_body> response;
    bool done = false;
    boost::system::error_code error;
    http::async_read(socket, buffer, response, [&](boost::system::error_code result, size_t) {
        error = result;
        done = true;
    });
    io.run_for(timeout);
    if (!done || error) return {};
    return HttpReply{static_cast<int>(response.result_int()), std::string(response[http::field::content_type]),
                     response.body()};
}

// The headers the core sends with every service request.
inline std::map<std::string, std::string> serviceHeaders(const std::string& token = "tb-demo-access-token") {
    return {{"Authorization", "Bearer " + token},
            {"deviceInfo", R"({"platform":"linux","uuid":"test"})"},
            {"Content-Type", "application/x-www-form-urlencoded"}};
}

inline std::vector<uint8_t> bytes(std::initializer_list<int> values) {
    std::vector<uint8_t> out;
    for (int value : values) out.push_back(static_cast<uint8_t>(value));
    return out;
}

inline std::string text(const std::vector<uint8_t>& data) {
    return std::string(data.begin(), data.end());
}

// 05 ULEN user PLEN password: what a client sends right after the handshake.
inline std::vector<uint8_t> credentialDatagram(const std::string& user, const std::string& password) {
    std::vector<uint8_t> out{0x05, static_cast<uint8_t>(user.size())};
    out.insert(out.end(), user.begin(), user.end());
    out.push_back(static_cast<uint8_t>(password.size()));
    out.insert(out.end(), password.begin(), password.end());
    return out;
}

// A SOCKS5 request naming a host by name: 05 CMD 00 03 LEN name PORT.
inline std::string requestForName(uint8_t command, const std::string& name, uint16_t port) {
    std::string out{0x05, static_cast<char>(command), 0x00, 0x03, static_cast<char>(name.size())};
    out += name;
    out += static_cast<char>(port >> 8);
    out += static_cast<char>(port & 0xFF);
    return out;
}

// A SOCKS5 request naming an IPv4 address: 05 CMD 00 01 a b c d PORT.
inline std::string requestForIpv4(uint8_t command, const asio::ip::address_v4& address, uint16_t port) {
    auto raw = address.to_bytes();
    std::string out{0x05, static_cast<char>(command), 0x00, 0x01};
    out.append(reinterpret_cast<const char*>(raw.data()), raw.size());
    out += static_cast<char>(port >> 8);
    out += static_cast<char>(port & 0xFF);
    return out;
}

class TestbedFixture : public ::testing::Test {
protected:
    void SetUp() override { testbed.start(); }
    void TearDown() override { testbed.stop(); }

    Testbed testbed;
};

}  // namespace zantaro::testbed::testing
