// The addresses on which sockets of this machine listen on a TCP port, read
// from the kernel's tables (/proc/net/tcp and tcp6), and those of this
// process's own sockets: what a test checks to know who can reach a port,
// without sending a byte anywhere.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/socket.h>

namespace zantaro::test {

// "0100007F" (IPv4, one little-endian word) or 32 hex digits (IPv6, four
// little-endian words) as the address they stand for.
inline boost::asio::ip::address procAddress(const std::string& hex) {
    namespace ip = boost::asio::ip;
    auto word = [&](size_t index) { return static_cast<uint32_t>(std::stoul(hex.substr(index * 8, 8), nullptr, 16)); };
    if (hex.size() == 8) {
        const uint32_t raw = word(0);
        return ip::address_v4(
            ip::address_v4::bytes_type{static_cast<unsigned char>(raw), static_cast<unsigned char>(raw >> 8),
                                       static_cast<unsigned char>(raw >> 16), static_cast<unsigned char>(raw >> 24)});
    }
    ip::address_v6::bytes_type bytes{};
    for (size_t w = 0; w < 4; ++w) {
        const uint32_t raw = word(w);
        for (size_t b = 0; b < 4; ++b) bytes[w * 4 + b] = static_cast<unsigned char>(raw >> (8 * b));
    }
    return ip::address_v6(bytes);
}

// Whether this machine has ::1 to listen on.
inline bool hasIpv6Loopback() {
    boost::asio::io_context io;
    boost::system::error_code error;
    boost::asio::ip::tcp::acceptor probe(io);
    probe.open(boost::asio::ip::tcp::v6(), error);
    if (!error) probe.bind({boost::asio::ip::address_v6::loopback(), 0}, error);
    return !error;
}

// What keeps another socket from binding `address` at `port`, asking for
// address reuse as servers do; none when it could.
inline boost::system::error_code bindError(const boost::asio::ip::address& address, uint16_t port) {
    boost::asio::io_context io;
    boost::system::error_code error;
    boost::asio::ip::tcp::acceptor other(io);
    other.open(address.is_v6() ? boost::asio::ip::tcp::v6() : boost::asio::ip::tcp::v4(), error);
    if (!error) other.set_option(boost::asio::ip::tcp::acceptor::reuse_address(true), error);
    if (!error) other.bind({address, port}, error);
    if (!error) other.listen(boost::asio::socket_base::max_listen_connections, error);
    return error;
}

// Calls `each(address, acceptQueue)` for every socket in the LISTEN state on
// `port`, IPv4 and IPv6: its address and the connections the kernel made
// that it has not accepted yet (a listener's rx_queue column).
template <typename Each>
void forEachListenerOn(uint16_t port, Each each) {
    constexpr const char* kListen = "0A";
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream file(table);
        std::string line;
        std::getline(file, line);  // the column names
        while (std::getline(file, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues;
            if (!(fields >> slot >> local >> remote >> state >> queues) || state != kListen) continue;
            const auto colon = local.find(':');
            const auto queueColon = queues.find(':');
            if (colon == std::string::npos || queueColon == std::string::npos) continue;
            if (std::stoul(local.substr(colon + 1), nullptr, 16) != port) continue;
            each(procAddress(local.substr(0, colon)), std::stoul(queues.substr(queueColon + 1), nullptr, 16));
        }
    }
}

// Every address with a socket in the LISTEN state on `port`, IPv4 and IPv6.
inline std::vector<boost::asio::ip::address> listeningAddresses(uint16_t port) {
    std::vector<boost::asio::ip::address> found;
    forEachListenerOn(port, [&](const boost::asio::ip::address& address, unsigned long) { found.push_back(address); });
    return found;
}

// The connections to `port` that the kernel has made and no listener has
// accepted yet.
inline unsigned long connectionsNotYetAccepted(uint16_t port) {
    unsigned long waiting = 0;
    forEachListenerOn(port, [&](const boost::asio::ip::address&, unsigned long queued) { waiting += queued; });
    return waiting;
}

// The own address of every TCP socket of this process that listens or holds
// a port (bound, not connected), read from the process's descriptors: what
// answers, or will, on the machine's addresses. A held port is in none of
// the kernel's tables until it listens.
inline std::vector<boost::asio::ip::tcp::endpoint> ownTcpListeners() {
    std::vector<boost::asio::ip::tcp::endpoint> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ignored;
        const auto target = std::filesystem::read_symlink(entry.path(), ignored).string();
        if (target.rfind("socket:", 0) != 0) continue;
        const int fd = std::atoi(entry.path().filename().c_str());
        int type = 0;
        socklen_t length = sizeof type;
        if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) continue;
        sockaddr_storage own{};
        length = sizeof own;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &length) != 0) continue;
        if (own.ss_family != AF_INET && own.ss_family != AF_INET6) continue;
        sockaddr_storage peer{};
        socklen_t peerLength = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0) continue;  // a connection
        boost::asio::ip::tcp::endpoint endpoint;
        std::memcpy(endpoint.data(), &own, length);
        endpoint.resize(length);
        if (endpoint.port() != 0) found.push_back(endpoint);
    }
    return found;
}

// The addresses this process has a socket on (ownTcpListeners) for each of
// `count` ports from `first` where it has any.
inline std::map<int64_t, std::set<std::string>> ownAddressesOfPorts(int64_t first, int64_t count) {
    std::map<int64_t, std::set<std::string>> held;
    for (const auto& endpoint : ownTcpListeners()) {
        if (endpoint.port() >= first && endpoint.port() < first + count) {
            held[endpoint.port()].insert(endpoint.address().to_string());
        }
    }
    return held;
}

// `addresses` with the loopback pair a port keeps beside an address that
// covers no loopback: 127.0.0.1, and ::1 where this machine has it.
inline std::set<std::string> withLoopbackPair(std::set<std::string> addresses) {
    addresses.insert("127.0.0.1");
    if (hasIpv6Loopback()) addresses.insert("::1");
    return addresses;
}

}  // namespace zantaro::test
