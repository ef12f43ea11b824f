// Ports for tests that need a range of consecutive free ports (the core's
// port range). Test processes run side by side, so the range is found at run
// time, never written down.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <random>
#include <vector>

namespace zantaro::test {

// `count` consecutive ports that were all free a moment ago (on every
// interface, as the core's default address format listens).
inline int64_t findFreePortRange(int count) {
    namespace asio = boost::asio;
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> base(20000, 60000 - count - 1);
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
