#include "shell/core_link/exclusive_loopback_port.h"

#include "socket_owner.h"
#include "socket_table.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace zantaro::shell::exclusive_port {

namespace {

namespace ip = boost::asio::ip;

void setFlag(int fd, int option, int value) {
    ::setsockopt(fd, SOL_SOCKET, option, &value, sizeof value);
}

// Addresses no socket of this machine stands at, as the core uses them: of
// the IPv6 discard prefix and of the reserved 240.0.0.0/4, bound with
// IP(V6)_FREEBIND.
const ip::address kUnusedV6 = ip::make_address_v6("100::7a:6e:72:6f");
const ip::address kUnusedV4 = ip::make_address_v4("240.122.110.114");

// Sets the port's cached reuse state (its bind bucket's fastreuseport, left
// by a socket that asked for SO_REUSEPORT, which lets a later socket of the
// same account bind and listen beside ours unchecked, even once the option
// is cleared) back to none: a socket without the option bound on the port
// at an address none of ours overlaps, closed at once.
void forgetPortReuse(uint16_t port) {
    for (const ip::address& unused : {kUnusedV6, kUnusedV4}) {
        const int family = unused.is_v6() ? AF_INET6 : AF_INET;
        const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) continue;
        const int on = 1;
        if (unused.is_v6()) {
            ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
            ::setsockopt(fd, IPPROTO_IPV6, IPV6_FREEBIND, &on, sizeof on);
        } else {
            ::setsockopt(fd, IPPROTO_IP, IP_FREEBIND, &on, sizeof on);
        }
        const ip::tcp::endpoint at(unused, port);
        const bool bound = ::bind(fd, at.data(), static_cast<socklen_t>(at.size())) == 0;
        ::close(fd);
        if (bound) return;
    }
}

// Whether a listener at `local` takes clients of 127.0.0.1.
bool takesLoopback(const ip::address& local, bool v6Only) {
    const ip::address plain = net::plainAddress(local);
    if (plain == ip::address(ip::address_v4::loopback()) || plain == ip::address(ip::address_v4::any())) return true;
    return plain == ip::address(ip::address_v6::any()) && !v6Only;
}

// Whether a socket other than `own` listens where 127.0.0.1:port's clients
// reach it; from the socket diagnostics, or the kernel's tables where those
// give no answer (an IPv6 listener is then taken to take IPv4 too).
bool anotherListensOn(uint16_t port, uint64_t own) {
    const auto found = net::tcpListenersOnPort(port);
    if (found.error.empty()) {
        for (const auto& listener : found.listeners)
            if (listener.inode != own && takesLoopback(listener.local.address(), listener.v6Only)) return true;
        return false;
    }
    for (const auto& entry : net::readTcpTables().entries)
        if (entry.listening() && entry.local.port() == port && entry.inode != own &&
            takesLoopback(entry.local.address(), false))
            return true;
    return false;
}

// Clears SO_REUSEPORT after a bind or listen that asked for it, so that no
// socket binds or listens beside this one from here on, then looks for one
// that already listens there.
bool seal(int fd) {
    setFlag(fd, SO_REUSEPORT, 0);
    sockaddr_in local{};
    socklen_t length = sizeof local;
    struct stat status {};
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 || ::fstat(fd, &status) != 0) return false;
    forgetPortReuse(ntohs(local.sin_port));
    if (anotherListensOn(ntohs(local.sin_port), status.st_ino)) {
        errno = EADDRINUSE;
        return false;
    }
    return true;
}

}  // namespace

bool bind(int fd, const sockaddr_in& address) {
    const auto bound = [&] { return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0; };
    if (bound()) return true;
    if (errno != EADDRINUSE || address.sin_port == 0) return false;
    // SO_REUSEPORT passes the connections the last listener here left
    // closing (and a socket of this account asking for it, which the seal
    // turns away); nothing of another account.
    setFlag(fd, SO_REUSEPORT, 1);
    return bound() && seal(fd);
}

bool listen(int fd, int backlog) {
    if (::listen(fd, backlog) == 0) return true;
    if (errno != EADDRINUSE) return false;
    // Connections still closing on its port, or a socket of this account
    // bound beside it asking for SO_REUSEPORT: the seal turns one away that
    // listens, and keeps the other from listening later.
    setFlag(fd, SO_REUSEPORT, 1);
    if (::listen(fd, backlog) != 0) {
        const int error = errno;
        setFlag(fd, SO_REUSEPORT, 0);
        errno = error;
        return false;
    }
    return seal(fd);
}

}  // namespace zantaro::shell::exclusive_port
