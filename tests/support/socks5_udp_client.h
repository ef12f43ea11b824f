// A blocking SOCKS5 UDP ASSOCIATE client for tests: the control connection,
// the client's own UDP socket and the relay's address from the reply.
#pragma once

#include "support/bytes.h"
#include "support/loopback.h"
#include "support/socks5_client.h"

#include <boost/asio/ip/udp.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

namespace zantaro::test {

using asio::ip::udp;

struct UdpAssociate {
    tcp::socket control;
    udp::socket socket;   // where the client sends from
    udp::endpoint relay;  // the association's socket, from the reply
    std::string reply;    // the reply as the client got it
};

// The request for 0.0.0.0:0, as clients usually send it.
inline std::string associateAnyRequest() {
    return bytes({5, 3, 0, 1, 0, 0, 0, 0, 0, 0});
}

// A UDP socket on `host` with a free port.
inline udp::socket udpSocketOn(asio::io_context& io, const std::string& host = "127.0.0.1") {
    udp::socket socket(io, udp::endpoint(asio::ip::make_address(host), 0));
    return socket;
}

// Greeting, optional login, then `request`, on a connection to the port at
// `proxyHost`; none when the port answered anything but success (or
// nothing). The client's own socket is on the relay's address.
inline std::optional<UdpAssociate> socks5Associate(asio::io_context& io, uint16_t port,
                                                   std::optional<std::pair<std::string, std::string>> login = {},
                                                   const std::string& request = associateAnyRequest(),
                                                   const std::string& proxyHost = "127.0.0.1") {
    auto control = connectTo(io, port, proxyHost);
    if (!socks5Greet(control, login)) return std::nullopt;
    asio::write(control, asio::buffer(request));
    auto reply = readExactly(control, 4, std::chrono::milliseconds(2000));
    if (!reply || (*reply)[1] != 0 || ((*reply)[3] != 1 && (*reply)[3] != 4)) return std::nullopt;
    const bool v6 = (*reply)[3] == 4;
    const auto rest = readExactly(control, v6 ? 18 : 6, std::chrono::milliseconds(2000));
    if (!rest) return std::nullopt;
    *reply += *rest;
    const auto* raw = reinterpret_cast<const unsigned char*>(reply->data()) + 4;
    asio::ip::address ip;
    if (v6) {
        asio::ip::address_v6::bytes_type bytes;
        std::copy(raw, raw + 16, bytes.begin());
        ip = asio::ip::address_v6(bytes);
    } else {
        ip = asio::ip::address_v4({raw[0], raw[1], raw[2], raw[3]});
    }
    raw += v6 ? 16 : 4;
    const uint16_t relayPort = static_cast<uint16_t>(raw[0] << 8 | raw[1]);
    return UdpAssociate{std::move(control), udpSocketOn(io, ip.to_string()), udp::endpoint(ip, relayPort), *reply};
}

// A client datagram: RSV, FRAG, the destination by name, the payload.
inline std::string udpToName(const std::string& name, uint16_t port, const std::string& payload, int frag = 0) {
    return bytes({0, 0, frag, 3, static_cast<int>(name.size())}) + name + bytes({port >> 8, port & 0xFF}) + payload;
}

// One datagram within `wait` and where it came from; none when nothing came.
inline std::optional<std::pair<std::string, udp::endpoint>> receiveFrom(udp::socket& socket,
                                                                        std::chrono::milliseconds wait = kDefaultWait) {
    if (!readable(socket.native_handle(), wait)) return std::nullopt;
    std::string data(65536, '\0');
    udp::endpoint from;
    boost::system::error_code error;
    const size_t count = socket.receive_from(asio::buffer(data), from, 0, error);
    if (error) return std::nullopt;
    data.resize(count);
    return std::pair{data, from};
}

inline std::optional<std::string> receive(udp::socket& socket, std::chrono::milliseconds wait = kDefaultWait) {
    auto got = receiveFrom(socket, wait);
    if (!got) return std::nullopt;
    return got->first;
}

}  // namespace zantaro::test
