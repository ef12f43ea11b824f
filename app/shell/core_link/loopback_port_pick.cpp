#include "shell/core_link/loopback_port_pick.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <random>
#include <utility>

namespace zantaro::shell {

namespace {

// The ports an account without privileges may bind.
constexpr int kFirstPort = 1024;
constexpr int kLastPort = 65535;

// A fresh socket bound to 127.0.0.1:port (0: the kernel picks), or -1.
int boundAt(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
}

int portOf(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    return ntohs(address.sin_port);
}

// The first port of [first, last] outside `avoided` that binds, each in
// turn from a random one on; -1 with errno set.
int firstFreeOutside(const AvoidedPorts& avoided, int first, int last) {
    if (first > last) {
        errno = EADDRINUSE;
        return -1;
    }
    const int ports = last - first + 1;
    std::random_device random;
    const int offset = std::uniform_int_distribution<int>(0, ports - 1)(random);
    for (int step = 0; step < ports; ++step) {
        const int port = first + (offset + step) % ports;
        if (avoided.contains(port)) continue;
        if (const int fd = boundAt(port); fd >= 0 || errno != EADDRINUSE) return fd;
    }
    errno = EADDRINUSE;
    return -1;
}

}  // namespace

int bindLoopbackOutside(const AvoidedPorts& avoided) {
    // The kernel's pick keeps clear of the ports reserved on this machine,
    // and nearly always lies outside.
    const int picked = boundAt(0);
    if (picked >= 0 && !avoided.contains(portOf(picked))) return picked;
    if (picked >= 0) {
        ::close(picked);
    } else if (errno != EADDRINUSE) {
        return -1;
    }
    // Its ports lie mostly within the range, or are all in use: the others
    // of its ports first, where no service expects its own port to be
    // free, then any other.
    int low = 32768;
    int high = 60999;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low >> high;
    low = std::clamp(low, kFirstPort, kLastPort);
    high = std::clamp(high, low, kLastPort);
    for (const auto& [first, last] :
         {std::pair{low, high}, std::pair{high + 1, kLastPort}, std::pair{kFirstPort, low - 1}}) {
        if (const int fd = firstFreeOutside(avoided, first, last); fd >= 0 || errno != EADDRINUSE) return fd;
    }
    return -1;
}

}  // namespace zantaro::shell
