#include "socket_owner.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>

namespace zantaro::net {
namespace {

namespace ip = boost::asio::ip;

void put(__be32 (&field)[4], const ip::address& address) {
    std::memset(field, 0, sizeof field);
    if (address.is_v4()) {
        const auto bytes = address.to_v4().to_bytes();
        std::memcpy(field, bytes.data(), bytes.size());
    } else {
        const auto bytes = address.to_v6().to_bytes();
        std::memcpy(field, bytes.data(), bytes.size());
    }
}

SocketOwner unknown(const std::string& why) {
    return {SocketOwner::Found::Unknown, 0, 0, why};
}

// Why every question fails, while a test says so.
struct Failing {
    std::atomic<bool> on{false};
    std::mutex mutex;
    std::string why;
};

Failing& failing() {
    static auto* value = new Failing;
    return *value;
}

// TCP_LISTEN of the kernel's states, as socket diagnostics report them.
constexpr uint8_t kTcpListen = 10;
// TCP_BOUND_INACTIVE: a socket bound that neither listens nor connects. A
// kernel before 6.5 has no such state and lists none.
constexpr uint8_t kTcpBoundInactive = 13;

// Closes the netlink socket however the question ends.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

struct Question {
    nlmsghdr header;
    inet_diag_req_v2 body;
};

// A SOCK_DIAG_BY_FAMILY question of `family` and `protocol`, its socket
// fields left for the caller.
Question questionOf(uint8_t family, uint8_t protocol, uint16_t flags) {
    Question question{};
    question.header.nlmsg_len = sizeof question;
    question.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    question.header.nlmsg_flags = flags;
    question.header.nlmsg_seq = 1;
    question.body.sdiag_family = family;
    question.body.sdiag_protocol = protocol;
    return question;
}

// Dumps asked of the kernel so far (socketDiagnosticsDumps).
std::atomic<uint64_t> dumpsAsked{0};

// The question sent on a new netlink socket, which is in `socket`; why not.
template <typename Message>
std::optional<std::string> send(Descriptor& socket, const Message& question) {
    if (question.header.nlmsg_flags & NLM_F_DUMP) dumpsAsked.fetch_add(1, std::memory_order_relaxed);
    socket.fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (socket.fd < 0) return std::string("netlink socket: ") + std::strerror(errno);
    // The kernel answers while it takes the question; the wait is only a bound.
    const timeval bound{1, 0};
    ::setsockopt(socket.fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(socket.fd, &question, sizeof question, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) <
        0) {
        return std::string("netlink send: ") + std::strerror(errno);
    }
    return std::nullopt;
}

// One SOCK_DIAG_BY_FAMILY question for one socket. The kernel matches the
// two addresses its own way per protocol, so the caller places them.
SocketOwner ask(uint8_t protocol, const ip::address& source, uint16_t sourcePort, const ip::address& destination,
                uint16_t destinationPort) {
    if (failing().on.load(std::memory_order_acquire)) {
        std::lock_guard lock(failing().mutex);
        return unknown(failing().why);
    }
    const ip::address src = plainAddress(source);
    const ip::address dst = plainAddress(destination);
    if (src.is_v4() != dst.is_v4()) return {SocketOwner::Found::NoSuchSocket, 0, 0, {}};

    Question question = questionOf(src.is_v4() ? AF_INET : AF_INET6, protocol, NLM_F_REQUEST);
    question.body.idiag_states = ~0u;
    question.body.id.idiag_sport = htons(sourcePort);
    question.body.id.idiag_dport = htons(destinationPort);
    put(question.body.id.idiag_src, src);
    put(question.body.id.idiag_dst, dst);
    question.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    question.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    Descriptor socket{-1};
    if (auto failed = send(socket, question)) return unknown(*failed);

    alignas(nlmsghdr) char answer[8192];
    ssize_t length = 0;
    do {
        length = ::recv(socket.fd, answer, sizeof answer, 0);
    } while (length < 0 && errno == EINTR);
    if (length < 0) return unknown(std::string("netlink receive: ") + std::strerror(errno));

    auto* header = reinterpret_cast<nlmsghdr*>(answer);
    auto remaining = static_cast<unsigned int>(length);
    for (; NLMSG_OK(header, remaining); header = NLMSG_NEXT(header, remaining)) {
        if (header->nlmsg_type == NLMSG_ERROR) {
            if (header->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) return unknown("netlink: a short error");
            const int error = -static_cast<const nlmsgerr*>(NLMSG_DATA(header))->error;
            if (error == ENOENT) return {SocketOwner::Found::NoSuchSocket, 0, 0, {}};
            return unknown(std::string("socket diagnostics: ") + std::strerror(error));
        }
        if (header->nlmsg_type == SOCK_DIAG_BY_FAMILY && header->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
            const auto* message = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
            // The kernel looks a TCP socket up as it would for a packet: where
            // no connection has these ends, a listener on the first one
            // answers, which is no end of a connection (and may be anyone's).
            if (protocol == IPPROTO_TCP && message->idiag_state == kTcpListen) {
                return {SocketOwner::Found::NoSuchSocket, 0, 0, {}};
            }
            return {SocketOwner::Found::Yes, static_cast<uid_t>(message->idiag_uid), message->idiag_inode, {}};
        }
    }
    return unknown("socket diagnostics: no answer");
}

// The sockets a dump asked on `socket` lists whose own port `wanted` takes,
// added to `found`. The error's text when the kernel gave no list.
std::string readDump(const Descriptor& socket, const std::function<bool(uint16_t)>& wanted,
                     std::vector<PortListener>& found) {
    alignas(nlmsghdr) char answer[16384];
    for (;;) {
        ssize_t length = 0;
        do {
            length = ::recv(socket.fd, answer, sizeof answer, 0);
        } while (length < 0 && errno == EINTR);
        if (length < 0) return std::string("netlink receive: ") + std::strerror(errno);
        auto* header = reinterpret_cast<nlmsghdr*>(answer);
        auto remaining = static_cast<unsigned int>(length);
        for (; NLMSG_OK(header, remaining); header = NLMSG_NEXT(header, remaining)) {
            if (header->nlmsg_type == NLMSG_DONE) return {};
            if (header->nlmsg_type == NLMSG_ERROR) {
                if (header->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) return "netlink: a short error";
                const int error = -static_cast<const nlmsgerr*>(NLMSG_DATA(header))->error;
                return std::string("socket diagnostics: ") + std::strerror(error);
            }
            // A question of the older form is answered in its own type.
            if ((header->nlmsg_type != SOCK_DIAG_BY_FAMILY && header->nlmsg_type != TCPDIAG_GETSOCK) ||
                header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
                continue;
            }
            const auto* message = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
            const uint16_t own = ntohs(message->id.idiag_sport);
            if (!wanted(own)) continue;
            PortListener listener;
            ip::address address;
            if (message->idiag_family == AF_INET) {
                ip::address_v4::bytes_type bytes;
                std::memcpy(bytes.data(), message->id.idiag_src, bytes.size());
                address = ip::address_v4(bytes);
            } else {
                ip::address_v6::bytes_type bytes;
                std::memcpy(bytes.data(), message->id.idiag_src, bytes.size());
                address = ip::address_v6(bytes);
            }
            listener.local = ip::tcp::endpoint(address, own);
            listener.uid = static_cast<uid_t>(message->idiag_uid);
            listener.inode = message->idiag_inode;
            auto attributesLength = static_cast<int>(header->nlmsg_len - NLMSG_LENGTH(sizeof(inet_diag_msg)));
            for (auto* attribute = reinterpret_cast<const rtattr*>(message + 1); RTA_OK(attribute, attributesLength);
                 attribute = RTA_NEXT(attribute, attributesLength)) {
                if (attribute->rta_type == INET_DIAG_SKV6ONLY && RTA_PAYLOAD(attribute) >= 1) {
                    listener.v6Only = *static_cast<const uint8_t*>(RTA_DATA(attribute)) != 0;
                }
            }
            found.push_back(listener);
        }
    }
}

// The TCP sockets of one family in `states` (a mask of the kernel's TCP
// states) whose own port `wanted` takes, added to `found`; `port`, when not
// 0, has the kernel pass over the other ports itself. The error's text when
// the kernel gave no list.
std::string socketsOfFamily(uint8_t family, uint32_t states, uint16_t port, const std::function<bool(uint16_t)>& wanted,
                            std::vector<PortListener>& found) {
    Question question = questionOf(family, IPPROTO_TCP, NLM_F_REQUEST | NLM_F_DUMP);
    question.body.idiag_states = states;
    question.body.id.idiag_sport = htons(port);
    Descriptor socket{-1};
    if (auto failed = send(socket, question)) return *failed;
    return readDump(socket, wanted, found);
}

// A dump of both families at once (the older form of the question, which
// names no family), of the sockets in `states` whose own port lies in
// [low, high]: the kernel walks its tables once and passes over the other
// ports itself, by the filter it runs on each socket.
struct PortRangeQuestion {
    nlmsghdr header;
    inet_diag_req body;
    nlattr filter;
    inet_diag_bc_op ops[4];
};

PortRangeQuestion portRangeQuestion(uint32_t states, uint16_t low, uint16_t high) {
    PortRangeQuestion question{};
    question.header.nlmsg_len = sizeof question;
    question.header.nlmsg_type = TCPDIAG_GETSOCK;
    question.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    question.header.nlmsg_seq = 1;
    question.body.idiag_states = states;
    question.filter.nla_len = sizeof question.filter + sizeof question.ops;
    question.filter.nla_type = INET_DIAG_REQ_BYTECODE;
    // Each comparison is two operations long; a jump to the filter's end
    // keeps the socket, one past it passes over it.
    constexpr uint16_t kLength = sizeof question.ops;
    constexpr uint16_t kCompare = 2 * sizeof(inet_diag_bc_op);
    question.ops[0] = {INET_DIAG_BC_S_GE, kCompare, kLength + 4};
    question.ops[1] = {0, 0, low};
    question.ops[2] = {INET_DIAG_BC_S_LE, kCompare, kCompare + 4};
    question.ops[3] = {0, 0, high};
    return question;
}

// Whether the tests made every question fail; then `found` says so.
bool failedForTesting(TcpSocketList& found) {
    if (!failing().on.load(std::memory_order_acquire)) return false;
    std::lock_guard lock(failing().mutex);
    found.error = "socket diagnostics: " + failing().why;
    return true;
}

// Both families' sockets as socketsOfFamily finds them; a machine without
// IPv6 has none of that family.
TcpSocketList socketsOfBothFamilies(uint32_t states, uint16_t port, const std::function<bool(uint16_t)>& wanted) {
    TcpSocketList found;
    if (failedForTesting(found)) return found;
    for (const uint8_t family : {AF_INET, AF_INET6}) {
        std::string error = socketsOfFamily(family, states, port, wanted, found.listeners);
        if (!error.empty() && !(family == AF_INET6 && error.find(std::strerror(ENOENT)) != std::string::npos)) {
            found.error = std::move(error);
        }
    }
    return found;
}

}  // namespace

TcpSocketList tcpListenersOnPort(uint16_t port) {
    return socketsOfBothFamilies(1u << kTcpListen, port, [port](uint16_t own) { return own == port; });
}

TcpSocketList tcpSocketsOnlyBound(const std::set<int64_t>& ports) {
    // The kernel lists them by all ports at once (it has no index by port
    // for them).
    return socketsOfBothFamilies(1u << kTcpBoundInactive, 0, [&ports](uint16_t own) { return ports.count(own) != 0; });
}

TcpSocketList tcpSocketsHoldingPorts(const std::set<int64_t>& ports) {
    TcpSocketList found;
    if (ports.empty() || failedForTesting(found)) return found;
    const uint32_t states = (1u << kTcpListen) | (1u << kTcpBoundInactive);
    const auto wanted = [&ports](uint16_t own) { return ports.count(own) != 0; };
    const auto question =
        portRangeQuestion(states, static_cast<uint16_t>(*ports.begin()), static_cast<uint16_t>(*ports.rbegin()));
    Descriptor socket{-1};
    auto failed = send(socket, question);
    std::string error = failed ? *failed : readDump(socket, wanted, found.listeners);
    if (error.empty()) return found;
    // A kernel without the older form: a dump per family.
    return socketsOfBothFamilies(states, 0, wanted);
}

uint64_t socketDiagnosticsDumps() {
    return dumpsAsked.load(std::memory_order_relaxed);
}

ip::address plainAddress(const ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        return ip::make_address_v4(ip::v4_mapped, address.to_v6());
    }
    return address;
}

SocketOwner tcpSocketOwner(const ip::tcp::endpoint& self, const ip::tcp::endpoint& peer) {
    // A TCP question names the socket's own end first.
    return ask(IPPROTO_TCP, self.address(), self.port(), peer.address(), peer.port());
}

SocketOwner udpSocketOwner(const ip::udp::endpoint& self, const ip::udp::endpoint& peer) {
    // A UDP question is the lookup of a datagram's receiver: the sender first.
    return ask(IPPROTO_UDP, peer.address(), peer.port(), self.address(), self.port());
}

void failSocketDiagnosticsForTesting(std::optional<std::string> why) {
    std::lock_guard lock(failing().mutex);
    failing().why = why.value_or("");
    failing().on.store(why.has_value(), std::memory_order_release);
}

}  // namespace zantaro::net
