// Ports for tests that need a range of consecutive free ports (the core's
// port range). Test processes run side by side, so the range is found at run
// time, never written down.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <fstream>
#include <random>
#include <utility>
#include <vector>

namespace zantaro::test {

// Where to look for a range: outside the ports the system hands out for
// outgoing connections and port-0 binds, which the tests running beside
// this one take all the time and could take from the range before the core
// holds it.
inline std::pair<int, int> candidateBases(int count) {
    int low = 32768;
    int high = 60999;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low >> high;
    constexpr int kEnough = 1000;
    if (low - count - 1 - 20000 >= kEnough) return {20000, low - count - 1};
    if (65535 - count - (high + 1) >= kEnough) return {high + 1, 65535 - count};
    return {20000, 60000 - count - 1};
}

// `count` consecutive ports that were all free a moment ago (on every
// interface, as the core's default address format listens).
inline int64_t findFreePortRange(int count) {
    namespace asio = boost::asio;
    std::mt19937 random(std::random_device{}());
    const auto [first, last] = candidateBases(count);
    std::uniform_int_distribution<int> base(first, last);
    asio::io_context io;
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int start = base(random);
        std::vector<asio::ip::tcp::acceptor> held;
        bool allFree = true;
        for (int port = start; port < start + count + 1 && allFree; ++port) {
            asio::ip::tcp::acceptor acceptor(io);
            boost::system::error_code error;
            acceptor.open(asio::ip::tcp::v4(), error);
            if (!error) acceptor.bind({asio::ip::tcp::v4(), static_cast<uint16_t>(port)}, error);
            if (error) allFree = false;
            held.push_back(std::move(acceptor));
        }
        if (allFree) return start;
    }
    return 0;
}

}  // namespace zantaro::test
