// Sockets of another account of this machine, for the listeners that serve
// only their own user. The kernel records a socket's owner from the creating
// thread's file-system uid, so this thread switches it to `nobody` for the
// one socket() call and back; only root may. The socket is then used as any
// other from this process.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

#include <optional>
#include <string>

#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zantaro::test {

inline constexpr uid_t kNobody = 65534;

// Why no socket of another account can be made here; empty when one can.
inline std::string otherAccountUnavailable() {
    if (::geteuid() == 0) return {};
    return "the tests run as uid " + std::to_string(::geteuid()) +
           ", not as root: no socket of another account can be made, so that row is not run";
}

// A second account besides `nobody`, for bounds that several accounts share.
inline constexpr uid_t kDaemon = 1;

// A socket descriptor of `account`, or -1. setfsuid is raw: glibc would not
// pass it to the other threads anyway, and the raw call says so plainly.
inline int socketOf(uid_t account, int domain, int type) {
    const auto previous = static_cast<uid_t>(::syscall(SYS_setfsuid, account));
    const int fd = ::socket(domain, type | SOCK_CLOEXEC, 0);
    ::syscall(SYS_setfsuid, previous);
    return fd;
}

inline int socketOfNobody(int domain, int type) {
    return socketOf(kNobody, domain, type);
}

// A TCP socket of `account`, connected to 127.0.0.1 on `port`.
inline std::optional<boost::asio::ip::tcp::socket> tcpConnectionOf(uid_t account, boost::asio::io_context& io,
                                                                   uint16_t port) {
    const int fd = socketOf(account, AF_INET, SOCK_STREAM);
    if (fd < 0) return std::nullopt;
    boost::asio::ip::tcp::socket socket(io);
    boost::system::error_code error;
    socket.assign(boost::asio::ip::tcp::v4(), fd, error);
    if (!error) socket.connect({boost::asio::ip::make_address("127.0.0.1"), port}, error);
    if (error) return std::nullopt;
    return socket;
}

inline std::optional<boost::asio::ip::tcp::socket> tcpConnectionOfNobody(boost::asio::io_context& io, uint16_t port) {
    return tcpConnectionOf(kNobody, io, port);
}

// A UDP socket of `nobody` on 127.0.0.1 with a free port.
inline std::optional<boost::asio::ip::udp::socket> udpSocketOfNobody(boost::asio::io_context& io) {
    const int fd = socketOfNobody(AF_INET, SOCK_DGRAM);
    if (fd < 0) return std::nullopt;
    boost::asio::ip::udp::socket socket(io);
    boost::system::error_code error;
    socket.assign(boost::asio::ip::udp::v4(), fd, error);
    if (!error) socket.bind({boost::asio::ip::make_address("127.0.0.1"), 0}, error);
    if (error) return std::nullopt;
    return socket;
}

}  // namespace zantaro::test
