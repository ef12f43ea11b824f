// The addresses on which sockets of this machine listen on a TCP port, read
// from the kernel's tables (/proc/net/tcp and tcp6): what a test checks to
// know who can reach a port, without sending a byte anywhere.
#pragma once

#include <boost/asio/ip/address.hpp>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zantaro::test {

// "0100007F" (IPv4, one little-endian word) or 32 hex digits (IPv6, four
// little-endian words) as the address they stand for.
inline boost::asio::ip::address procAddress(const std::string& hex) {
    namespace ip = boost::asio::ip;
    auto word = [&](size_t index) { return static_cast<uint32_t>(std::stoul(hex.substr(index * 8, 8), nullptr, 16)); };
    if (hex.size() == 8) {
        const uint32_t raw = word(0);
        return ip::address_v4(
            ip::address_v4::bytes_type{static_cast<unsigned char>(raw), static_cast<unsigned char>(raw >> 8),
                                       static_cast<unsigned char>(raw >> 16), static_cast<unsigned char>(raw >> 24)});
    }
    ip::address_v6::bytes_type bytes{};
    for (size_t w = 0; w < 4; ++w) {
        const uint32_t raw = word(w);
        for (size_t b = 0; b < 4; ++b) bytes[w * 4 + b] = static_cast<unsigned char>(raw >> (8 * b));
    }
    return ip::address_v6(bytes);
}

// Every address with a socket in the LISTEN state on `port`, IPv4 and IPv6.
inline std::vector<boost::asio::ip::address> listeningAddresses(uint16_t port) {
    constexpr const char* kListen = "0A";
    std::vector<boost::asio::ip::address> found;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream file(table);
        std::string line;
        std::getline(file, line);  // the column names
        while (std::getline(file, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            if (!(fields >> slot >> local >> remote >> state) || state != kListen) continue;
            const auto colon = local.find(':');
            if (colon == std::string::npos) continue;
            if (std::stoul(local.substr(colon + 1), nullptr, 16) != port) continue;
            found.push_back(procAddress(local.substr(0, colon)));
        }
    }
    return found;
}

}  // namespace zantaro::test
