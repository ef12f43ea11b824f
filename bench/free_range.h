// A range of free ports for the benchmarks' forwards.
#pragma once

#include "support/free_ports.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>
#include <random>
#include <thread>

namespace zantaro::bench {

// `count` consecutive ports that can be held the way the core holds a port
// (a plain bind, or one asking for SO_REUSEPORT, which passes the thousands
// of connections in TIME_WAIT that an earlier run's core left on its ports,
// as they carry it too; SO_REUSEADDR would pass those of a core built
// before, which the core's own bind does not). Each port is tried
// and let go at once, so the search needs a few descriptors, not `count`: a
// process under a desktop session's limit of 1,024 finds a range of 1,999.
// Tests running beside the benchmark take ports for moments, so a few tries
// may be needed. 0 when none was found.
inline int64_t freeRange(int count) {
    namespace asio = boost::asio;
    const auto zones = test::portZones(count);
    if (zones.empty()) return 0;
    const int first = zones.front().first;
    const int last = zones.front().last - count + 1;
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> base(first, last);
    asio::io_context io;
    auto free = [&io](int port) {
        for (const bool reusePort : {false, true}) {
            asio::ip::tcp::acceptor acceptor(io);
            boost::system::error_code error;
            acceptor.open(asio::ip::tcp::v4(), error);
            if (!error && reusePort) {
                acceptor.set_option(asio::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>(true), error);
            }
            if (!error) acceptor.bind({asio::ip::tcp::v4(), static_cast<uint16_t>(port)}, error);
            if (!error) return true;
        }
        return false;
    };
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const int start = base(random);
        bool allFree = true;
        for (int port = start; port < start + count && allFree; ++port) allFree = free(port);
        if (allFree) return start;
        if (attempt % 100 == 99) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    return 0;
}

}  // namespace zantaro::bench
