/*
 * Decides, for each accepted TCP connection, who holds the client's end and whether the listener
 * serves it. whoseClient takes the two endpoints, ownerOf classifies the client through the
 * kernel's socket diagnostics (falling back to the /proc socket tables for AppChannel alone), and
 * judge applies the listener's rule to that owner to fill in the verdict and refusal. Asked
 * carries the socket's inode from classification to judge, where AppChannel looks for it among
 * this process's descriptors.
 */
#include "whose_client.h"

#include "socket_owner.h"
#include "socket_table.h"

#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace zantaro::net {
namespace {

namespace ip = boost::asio::ip;

// Whether the socket with `inode` is one of this process's open descriptors.
bool heldByThisProcess(uint64_t inode) {
    // Inode 0 names no socket, so it never matches.
    if (inode == 0) return false;
    // A socket descriptor's link in /proc/self/fd reads "socket:[inode]"; readlinkat adds no NUL,
    // so the length is compared as well as the bytes, and entries that are not links fail with -1
    // and never match.
    const std::string wanted = "socket:[" + std::to_string(inode) + "]";
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder) return false;
    bool found = false;
    char target[64];
    while (!found) {
        const dirent* entry = ::readdir(folder);
        if (!entry) break;
        const ssize_t length = ::readlinkat(::dirfd(folder), entry->d_name, target, sizeof target);
        found = length == static_cast<ssize_t>(wanted.size()) && std::memcmp(target, wanted.data(), wanted.size()) == 0;
    }
    ::closedir(folder);
    return found;
}

struct Asked {
    ClientOwner owner;
    uint64_t inode = 0;
};

Asked ownerOf(const SocketOwner& socket) {
    switch (socket.found) {
        case SocketOwner::Found::Yes:
            // A found socket with inode 0 is Gone before its uid is looked at.
            if (socket.inode == 0) return {{ClientOwner::Kind::Gone, {}, {}}};
            // Root's sockets count as Own as well as those of this process's effective uid.
            if (socket.uid == ::geteuid() || socket.uid == 0) {
                return {{ClientOwner::Kind::Own, socket.uid, {}}, socket.inode};
            }
            return {{ClientOwner::Kind::OtherAccount, socket.uid, {}}, socket.inode};
        case SocketOwner::Found::NoSuchSocket:
            return {{ClientOwner::Kind::Gone, {}, {}}};
        case SocketOwner::Found::Unknown:
            break;
    }
    return {{ClientOwner::Kind::Untold, {}, socket.error}};
}

// Both addresses pass through plainAddress before comparing; a client is on the network only when
// neither end is loopback and the addresses differ, so a client using the very address it reached
// is asked about.
bool onTheNetwork(const ip::tcp::endpoint& local, const ip::tcp::endpoint& remote) {
    const ip::address here = plainAddress(local.address());
    const ip::address client = plainAddress(remote.address());
    return !here.is_loopback() && !client.is_loopback() && client != here;
}

Asked ownerOf(Listener listener, const ip::tcp::endpoint& local, const ip::tcp::endpoint& remote) {
    if (onTheNetwork(local, remote)) return {{ClientOwner::Kind::Network, {}, {}}};
    // The client's socket is the one whose own end is the connection's remote end.
    Asked asked = ownerOf(tcpSocketOwner(remote, local));
    // The window's link carries everything the window shows: where the
    // diagnostics cannot be loaded, the kernel's socket tables tell. Read
    // whole for each client, so no busier listener asks them.
    if (listener == Listener::AppChannel && asked.owner.kind == ClientOwner::Kind::Untold) {
        // The first reason is kept so that, when the tables fail too, both appear joined as
        // "first; second".
        const std::string why = asked.owner.why;
        asked = ownerOf(tcpSocketOwnerInTable(remote, local));
        if (asked.owner.kind == ClientOwner::Kind::Untold) asked.owner.why = why + "; " + asked.owner.why;
    }
    return asked;
}

// Why a client that is not the user's own is not served, in the words every
// listener's refusal uses.
std::string whyNotOwn(const ClientOwner& owner) {
    switch (owner.kind) {
        case ClientOwner::Kind::Own:
            break;
        case ClientOwner::Kind::OtherAccount:
            return "the connection comes from another account of this machine (uid " + std::to_string(*owner.uid) +
                   ")";
        case ClientOwner::Kind::Network:
            return "the connection comes from another machine";
        case ClientOwner::Kind::Gone:
            return "the account behind the connection could not be found";
        case ClientOwner::Kind::Untold:
            return "the account behind the connection could not be checked: " + owner.why;
    }
    return {};
}

ClientVerdict judge(Listener listener, const ip::tcp::endpoint& local, const Asked& asked) {
    const ClientOwner& owner = asked.owner;
    // own starts as whether the owner is Own, with no refusal.
    ClientVerdict verdict{owner, owner.kind == ClientOwner::Kind::Own, std::nullopt};
    const auto refuseAllButOwn = [&] {
        if (!verdict.own) verdict.refusal = whyNotOwn(owner);
    };
    switch (listener) {
        case Listener::DescriptorShare:
            // DescriptorShare never refuses; an Untold owner counts as the user's own.
            if (owner.kind == ClientOwner::Kind::Untold) verdict.own = true;
            break;
        case Listener::LocalApi:
            // Only a listener bound to loopback refuses; on any other local address every client
            // is served.
            if (plainAddress(local.address()).is_loopback()) refuseAllButOwn();
            break;
        case Listener::UdpAssociate:
            // Gone and Untold are refused here, while OtherAccount and Network pass without a
            // refusal and stay not own.
            if (owner.kind == ClientOwner::Kind::Gone || owner.kind == ClientOwner::Kind::Untold) {
                verdict.refusal = whyNotOwn(owner);
            }
            break;
        case Listener::SignInAnswer:
            refuseAllButOwn();
            break;
        case Listener::AppChannel:
            refuseAllButOwn();
            // Only this process's own sockets carry the link: root's are another program's.
            if (verdict.own && !(owner.uid == ::geteuid() && heldByThisProcess(asked.inode))) {
                verdict.own = false;
                verdict.refusal = "the connection comes from another program of this machine";
            }
            break;
    }
    return verdict;
}

// A socket address the kernel gives for `descriptor`; none when it gives none.
template <typename Call>
std::optional<ip::tcp::endpoint> endpointOf(int descriptor, Call call) {
    // sockaddr_storage holds any family; non-IP families and lengths beyond the endpoint's
    // capacity give nothing, otherwise the bytes are copied and the endpoint sized to the length.
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (call(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::nullopt;
    if (address.ss_family != AF_INET && address.ss_family != AF_INET6) return std::nullopt;
    ip::tcp::endpoint endpoint;
    if (length > endpoint.capacity()) return std::nullopt;
    std::memcpy(endpoint.data(), &address, length);
    endpoint.resize(length);
    return endpoint;
}

}  // namespace

ClientVerdict whoseClient(Listener listener, const ip::tcp::endpoint& local, const ip::tcp::endpoint& remote) {
    return judge(listener, local, ownerOf(listener, local, remote));
}

// When either end cannot be read, the verdict is Gone, not own, with a refusal, whatever the
// listener.
ClientVerdict whoseClient(Listener listener, int descriptor) {
    const auto local = endpointOf(descriptor, ::getsockname);
    const auto remote = endpointOf(descriptor, ::getpeername);
    if (local && remote) return whoseClient(listener, *local, *remote);
    ClientVerdict gone;
    gone.owner.kind = ClientOwner::Kind::Gone;
    gone.refusal = "the connection's addresses could not be read";
    return gone;
}

}  // namespace zantaro::net
