// Ports for tests that need a range of consecutive free ports (the core's
// port range). Test processes run side by side, so the range is found at run
// time, never written down, and leased: a range is locked in a file that
// every test process on the machine shares before its ports are probed, and
// stays locked until the process ends. No other test then probes those ports
// for a moment (which would make a bind of this test fail) or is handed them
// too.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <fcntl.h>
#include <unistd.h>
#include <cstdint>
#include <filesystem>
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

inline constexpr int kLeasedElsewhere = -1;
inline constexpr int kNoLeases = -2;

// A lock on ports [start, start + count) shared by every test process: one
// byte of a common file per port, locked for the open file (not the
// process), so two leases of one process exclude each other too. Gives the
// descriptor that holds the lock (it ends when the descriptor closes),
// `kLeasedElsewhere`, or `kNoLeases` when the lock file cannot be had.
inline int leasePortRange(int start, int count) {
    static const std::string path = (std::filesystem::temp_directory_path() / "zantaro-test-ports.lock").string();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return kNoLeases;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = count;
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return fd;
    ::close(fd);
    return kLeasedElsewhere;
}

// `count` consecutive ports, leased to this process for its life, that were
// all free when leased (on every interface, as the core's default address
// format listens); the first of them lies between `firstBase` and
// `lastBase`. The port after them is leased and free too: a list forward
// may look one port past its window. 0 when no such range was found.
inline int64_t findFreePortRangeFrom(int count, int firstBase, int lastBase) {
    namespace asio = boost::asio;
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> base(firstBase, lastBase);
    asio::io_context io;
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int start = base(random);
        const int lease = leasePortRange(start, count + 1);
        if (lease == kLeasedElsewhere) continue;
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
        if (allFree) return start;  // the lease stays until the process ends
        if (lease >= 0) ::close(lease);
    }
    return 0;
}

inline int64_t findFreePortRange(int count) {
    const auto [first, last] = candidateBases(count);
    return findFreePortRangeFrom(count, first, last);
}

// A port that refuses connections for the rest of the process: leased, so
// no other test listens on it, and outside the ports handed out for outgoing
// connections, so no connection takes it as its own end (a port closed
// after a port-0 bind is one of those, and a connect to it may even meet
// itself).
inline uint16_t refusingPort() {
    return static_cast<uint16_t>(findFreePortRange(1));
}

}  // namespace zantaro::test
