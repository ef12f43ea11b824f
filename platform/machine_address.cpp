#include "machine_address.h"

#include <boost/asio/ip/udp.hpp>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace zantaro::net {
namespace {

std::atomic<uint64_t> looks{0};

}  // namespace

bool addressOnThisMachine(const boost::asio::ip::address& address) {
    // Every machine has these: loopback's whole range is one route.
    if (address.is_unspecified() || (address.is_v4() && address.to_v4().is_loopback())) return true;
    looks.fetch_add(1, std::memory_order_relaxed);
    // A datagram socket: its port-0 bind takes nothing a listener needs.
    const boost::asio::ip::udp::endpoint at(address, 0);
    const int fd = ::socket(at.protocol().family(), SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno != EAFNOSUPPORT;
    const bool bound = ::bind(fd, at.data(), static_cast<socklen_t>(at.size())) == 0;
    const int error = errno;
    ::close(fd);
    return bound || error != EADDRNOTAVAIL;
}

std::string addressMissingCause(const boost::asio::ip::address& address) {
    return address.to_string() + " is not one of this machine's addresses now";
}

uint64_t machineAddressLooks() {
    return looks.load(std::memory_order_relaxed);
}

}  // namespace zantaro::net
