// Ports for tests that need a range of consecutive free ports (the core's
// port range, a local API's port). Test processes run side by side, with
// other programs around them, so no port is written down and none is left
// to the kernel: a range starts at a random port of a zone, is locked in a
// file that every test process on the machine shares, and only then are
// its ports tried. The lock stays until the process ends, so no other test
// probes those ports for a moment (which would make a bind of this test
// fail) or is handed them too.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace zantaro::test {

// Ports a range may lie in, both ends included.
struct PortZone {
    int first = 0;
    int last = 0;
};

// A range of this many ports or more is large: it gets a zone of its own.
inline constexpr int kLargeRange = 100;

// Where a range of `count` ports is looked for, in order. Every zone lies
// outside the ports the system hands out for outgoing connections and
// port-0 binds (/proc/sys/net/ipv4/ip_local_port_range), which the tests and
// programs running beside this one take all the time: none of them can hold
// a port of the range as its own end before the core listens on it. Below
// that range first; above it only where too little is left below. Large
// ranges look below 20000 first, where small ones never go: the many small
// ranges leased at once above 20000 could leave no stretch long enough.
inline std::vector<PortZone> portZones(int count) {
    int low = 32768;
    int high = 60999;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low >> high;
    constexpr int kLargeFloor = 10000;
    constexpr int kSmallFloor = 20000;
    // Room for the range, the port after it and some choice of start.
    const int needed = count + 1 + std::min(count, 1000);
    std::vector<PortZone> zones;
    auto add = [&](int first, int last) {
        if (last - first + 1 >= needed) zones.push_back({first, last});
    };
    if (count >= kLargeRange) add(kLargeFloor, std::min(kSmallFloor, low) - 1);
    add(kSmallFloor, low - 1);
    add(high + 1, 65535);
    if (zones.empty()) add(1024, low - 1);
    return zones;
}

inline constexpr int kLeasedElsewhere = -1;
inline constexpr int kNoLeases = -2;

// A lock on ports [start, start + count) shared by every test process: one
// byte of a common file per port, locked for the open file (not the
// process), so two leases of one process exclude each other too. Gives the
// descriptor that holds the lock (it ends when the descriptor closes),
// `kLeasedElsewhere`, or `kNoLeases` when the lock file cannot be had. When
// another lease holds a port of the range, `leasedUpTo` is set to the port
// after the end of that lease, where a search may go on.
inline int leasePortRange(int start, int count, int* leasedUpTo = nullptr) {
    static const std::string path = (std::filesystem::temp_directory_path() / "zantaro-test-ports.lock").string();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return kNoLeases;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = count;
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return fd;
    if (leasedUpTo) {
        struct flock holder = lock;
        const bool found = ::fcntl(fd, F_OFD_GETLK, &holder) == 0 && holder.l_type != F_UNLCK;
        *leasedUpTo = found ? static_cast<int>(holder.l_start + holder.l_len) : start + 1;
    }
    ::close(fd);
    return kLeasedElsewhere;
}

// Whether a listener could have `port` on every interface now, as the core's
// default address format listens. Tried and let go at once, so a search
// needs one descriptor, not one per port.
inline bool canListenOn(boost::asio::io_context& io, int port) {
    namespace asio = boost::asio;
    asio::ip::tcp::acceptor acceptor(io);
    boost::system::error_code error;
    acceptor.open(asio::ip::tcp::v4(), error);
    if (!error) acceptor.bind({asio::ip::tcp::v4(), static_cast<uint16_t>(port)}, error);
    return !error;
}

// `count` consecutive ports, leased to this process for its life, that were
// all free when leased; the first of them lies between `firstBase` and
// `lastBase`. The port after them is leased and free too: a list forward
// may look one port past its window. The search begins at a random start
// and walks on past what stops it (another lease, a port in use), so it
// finds a range wherever the zone still has one. 0 when none was found.
inline int64_t findFreePortRangeFrom(int count, int firstBase, int lastBase) {
    if (count < 1 || lastBase < firstBase) return 0;
    const int span = count + 1;
    const int starts = lastBase - firstBase + 1;
    std::mt19937 random(std::random_device{}());
    const int offset = std::uniform_int_distribution<int>(0, starts - 1)(random);
    boost::asio::io_context io;
    for (int walked = 0; walked < starts;) {
        const int start = firstBase + (offset + walked) % starts;
        int leasedUpTo = start + 1;
        const int lease = leasePortRange(start, span, &leasedUpTo);
        if (lease == kLeasedElsewhere) {
            walked += std::max(1, leasedUpTo - start);
            continue;
        }
        int busy = start + span;  // past the range: none is busy
        for (int port = start; port < start + span; ++port) {
            if (!canListenOn(io, port)) {
                busy = port;
                break;
            }
        }
        if (busy == start + span) return start;  // the lease stays until the process ends
        if (lease >= 0) ::close(lease);
        walked += busy - start + 1;
    }
    return 0;
}

inline int64_t findFreePortRange(int count) {
    for (const PortZone& zone : portZones(count)) {
        if (const int64_t start = findFreePortRangeFrom(count, zone.first, zone.last - count); start != 0) {
            return start;
        }
    }
    return 0;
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
