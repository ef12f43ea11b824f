#include "port_reuse.h"

#include "socket_table.h"

#include <boost/asio/ip/tcp.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cerrno>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zantaro::net {

namespace ip = boost::asio::ip;

namespace {

// Addresses no socket of this machine stands at: of the IPv6 discard prefix
// and of the reserved 240.0.0.0/4, bound with IP(V6)_FREEBIND.
const ip::address kUnusedV6 = ip::make_address_v6("100::7a:6e:72:6f");
const ip::address kUnusedV4 = ip::make_address_v4("240.122.110.114");

// A socket of `port` at `unused`, asking for SO_REUSEPORT or not, bound and
// closed at once: whether it bound.
bool bindsAt(const ip::address& unused, uint16_t port, bool reusePort) {
    const int family = unused.is_v6() ? AF_INET6 : AF_INET;
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) return false;
    const int on = 1;
    if (unused.is_v6()) {
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_FREEBIND, &on, sizeof on);
    } else {
        ::setsockopt(fd, IPPROTO_IP, IP_FREEBIND, &on, sizeof on);
    }
    if (reusePort) ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    const ip::tcp::endpoint at(unused, port);
    const bool bound = ::bind(fd, at.data(), static_cast<socklen_t>(at.size())) == 0;
    ::close(fd);
    return bound;
}

bool bindsUnused(uint16_t port, bool reusePort) {
    return bindsAt(kUnusedV6, port, reusePort) || bindsAt(kUnusedV4, port, reusePort);
}

// Whether `fd` is bound at every address of a family.
bool atEveryAddress(int fd) {
    ip::tcp::endpoint local;
    socklen_t length = static_cast<socklen_t>(local.capacity());
    if (::getsockname(fd, local.data(), &length) != 0) return false;
    local.resize(length);
    return local.address().is_unspecified();
}

void askReusePort(int fd, int value) {
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &value, sizeof value);
}

// Rounds of pointing the state at the unused address, each outrun only by a
// socket bound in its few calls.
constexpr int kPointingRounds = 4;

}  // namespace

bool forgetPortReuse(uint16_t port, std::span<const int> own) {
    std::vector<int> everywhere;
    for (const int fd : own) {
        if (atEveryAddress(fd)) everywhere.push_back(fd);
    }
    for (int round = 0;; ++round) {
        // None; else still at the unused address, where only a socket of
        // that address passes, unchecked or not.
        if (bindsUnused(port, false) || bindsUnused(port, true)) return true;
        if (everywhere.empty() || round == kPointingRounds) return false;
        for (const int fd : everywhere) askReusePort(fd, 1);
        bindsUnused(port, true);
        for (const int fd : everywhere) askReusePort(fd, 0);
    }
}

namespace {

// Where `fd` is bound, its IPv6-only flag and its inode; errno where it
// cannot be read.
struct BoundSocket {
    ip::tcp::endpoint local;
    bool v6Only = false;
    uint64_t inode = 0;
};
int readBoundSocket(int fd, BoundSocket& socket) {
    socklen_t length = static_cast<socklen_t>(socket.local.capacity());
    struct stat status {};
    if (::getsockname(fd, socket.local.data(), &length) != 0 || ::fstat(fd, &status) != 0) return errno;
    socket.local.resize(length);
    socket.inode = status.st_ino;
    int v6Only = 0;
    socklen_t optionLength = sizeof v6Only;
    if (socket.local.address().is_v6()) ::getsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6Only, &optionLength);
    socket.v6Only = v6Only != 0;
    return 0;
}

int sharingListenerOf(const BoundSocket& socket, const std::function<bool(uint64_t inode)>& ours) {
    const auto sharing =
        listenersSharingClients(socket.local.port(), socket.local.address(), socket.v6Only, socket.inode);
    for (const auto& other : sharing) {
        if (!ours || !ours(other.inode)) return EADDRINUSE;
    }
    return 0;
}

}  // namespace

int sealPortReuse(int fd, const std::function<bool(uint64_t inode)>& ours) {
    askReusePort(fd, 0);
    BoundSocket socket;
    if (const int error = readBoundSocket(fd, socket)) return error;
    // From here no socket that asks for SO_REUSEPORT binds or listens beside
    // this one; those already listening are looked for after it.
    const int own[] = {fd};
    forgetPortReuse(socket.local.port(), own);
    return sharingListenerOf(socket, ours);
}

int listenerSharingClientsOf(int fd, const std::function<bool(uint64_t inode)>& ours) {
    BoundSocket socket;
    if (const int error = readBoundSocket(fd, socket)) return error;
    return sharingListenerOf(socket, ours);
}

namespace {

std::mutex reuseAskedHookMutex;
std::function<void(int)> reuseAskedHookFn;

void reuseAsked(int fd) {
    std::function<void(int)> hook;
    {
        std::lock_guard lock(reuseAskedHookMutex);
        hook = reuseAskedHookFn;
    }
    if (hook) hook(fd);
}

uint16_t portOf(const sockaddr* address) {
    // sin_port and sin6_port lie at the same place.
    return ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port);
}

}  // namespace

int bindPastClosing(int fd, const sockaddr* address, socklen_t length,
                    const std::function<bool(uint64_t inode)>& ours) {
    if (::bind(fd, address, length) == 0) return 0;
    // A port of the kernel's choosing has no connections of ours to pass.
    if (errno != EADDRINUSE || portOf(address) == 0) return errno;
    // The option passes those connections (and a socket of this account
    // asking for it, which the seal turns away); nothing of another account.
    askReusePort(fd, 1);
    if (::bind(fd, address, length) != 0) {
        const int error = errno;
        askReusePort(fd, 0);
        return error;
    }
    reuseAsked(fd);
    return sealPortReuse(fd, ours);
}

int listenPastClosing(int fd, int backlog, const std::function<bool(uint64_t inode)>& ours) {
    if (::listen(fd, backlog) == 0) return 0;
    if (errno != EADDRINUSE) return errno;
    if (const int error = listenerSharingClientsOf(fd, ours)) return error;
    askReusePort(fd, 1);
    if (::listen(fd, backlog) != 0) {
        const int error = errno;
        askReusePort(fd, 0);
        return error;
    }
    reuseAsked(fd);
    if (const int error = sealPortReuse(fd, ours)) {
        // Linux ends a listener's listening on a read shutdown and keeps it bound.
        ::shutdown(fd, SHUT_RD);
        return error;
    }
    return 0;
}

void setOnPortReuseAskedForTesting(std::function<void(int fd)> hook) {
    std::lock_guard lock(reuseAskedHookMutex);
    reuseAskedHookFn = std::move(hook);
}

bool addressCovers(const ip::address& wide, bool wideV6Only, const ip::address& narrow, bool narrowV6Only) {
    const ip::address w = plainAddress(wide);
    const ip::address n = plainAddress(narrow);
    const bool dualStack = [](const ip::address& at, bool v6Only) {
        return at.is_v6() && at.is_unspecified() && !v6Only;
    }(w, wideV6Only);
    if (w == n) return dualStack || !(n.is_v6() && n.is_unspecified()) || narrowV6Only;
    if (!w.is_unspecified()) return false;
    if (w.is_v4()) return n.is_v4();
    return n.is_v6() || dualStack;
}

bool addressesOverlap(const ip::address& a, bool aV6Only, const ip::address& b, bool bV6Only) {
    return addressCovers(a, aV6Only, b, bV6Only) || addressCovers(b, bV6Only, a, aV6Only);
}

std::vector<PortListener> listenersSharingClients(uint16_t port, const ip::address& address, bool v6Only,
                                                  uint64_t own) {
    auto found = tcpListenersOnPort(port);
    if (!found.error.empty()) {
        found.listeners.clear();
        for (const auto& entry : readTcpTables().entries) {
            if (entry.listening() && entry.local.port() == port) {
                found.listeners.push_back({entry.local, false, entry.uid, entry.inode});
            }
        }
    }
    std::vector<PortListener> sharing;
    for (const auto& listener : found.listeners) {
        if (listener.inode != own && addressesOverlap(address, v6Only, listener.local.address(), listener.v6Only)) {
            sharing.push_back(listener);
        }
    }
    return sharing;
}

}  // namespace zantaro::net
