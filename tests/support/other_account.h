// Sockets of another account of this machine, for the listeners that serve
// only their own user. The kernel records a socket's owner from the creating
// thread's file-system uid, so this thread switches it to `nobody` for the
// one socket() call and back; only root may. The socket is then used as any
// other from this process. A listener of another account is held by a child
// process that becomes that account.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

#include <optional>
#include <string>

#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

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

// A TCP socket of `account`, connected to `address` (127.0.0.1 unless
// given) on `port`.
inline std::optional<boost::asio::ip::tcp::socket> tcpConnectionOf(uid_t account, boost::asio::io_context& io,
                                                                   uint16_t port,
                                                                   const std::string& address = "127.0.0.1") {
    const auto where = boost::asio::ip::make_address(address);
    const int fd = socketOf(account, where.is_v6() ? AF_INET6 : AF_INET, SOCK_STREAM);
    if (fd < 0) return std::nullopt;
    boost::asio::ip::tcp::socket socket(io);
    boost::system::error_code error;
    socket.assign(where.is_v6() ? boost::asio::ip::tcp::v6() : boost::asio::ip::tcp::v4(), fd, error);
    if (!error) socket.connect({where, port}, error);
    if (error) return std::nullopt;
    return socket;
}

inline std::optional<boost::asio::ip::tcp::socket> tcpConnectionOfNobody(boost::asio::io_context& io, uint16_t port,
                                                                         const std::string& address = "127.0.0.1") {
    return tcpConnectionOf(kNobody, io, port, address);
}

// A listener of `nobody` on `address` and `port`, as another account's server
// of this machine holds one: a child process that becomes that account
// (setgid, setuid) makes it, listens and accepts nothing until it is ended.
class ListenerOfNobody {
public:
    ListenerOfNobody(const boost::asio::ip::address& address, uint16_t port) {
        // Made before the fork: the child makes only async-signal-safe calls.
        const boost::asio::ip::tcp::endpoint endpoint(address, port);
        const int family = address.is_v6() ? AF_INET6 : AF_INET;
        const passwd* account = ::getpwuid(kNobody);
        const gid_t group = account ? account->pw_gid : kNobody;
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            // Nothing of the test's stays open in the child: the API's
            // listeners among them, which a restart must be able to close.
            ::dup2(ready[1], 3);
            ::syscall(SYS_close_range, 4U, ~0U, 0U);
            char outcome = 'n';
            if (::setgroups(0, nullptr) == 0 && ::setgid(group) == 0 && ::setuid(kNobody) == 0) {
                const int fd = ::socket(family, SOCK_STREAM, 0);
                const int yes = 1;
                if (fd >= 0 &&
                    (family == AF_INET || ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes) == 0) &&
                    ::bind(fd, endpoint.data(), static_cast<socklen_t>(endpoint.size())) == 0 && ::listen(fd, 8) == 0) {
                    outcome = 'y';
                }
            }
            if (::write(3, &outcome, 1) != 1) ::_exit(1);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        pollfd wait{ready[0], POLLIN, 0};
        char outcome = 0;
        if (pid_ > 0 && ::poll(&wait, 1, 10000) == 1 && ::read(ready[0], &outcome, 1) == 1) listening_ = outcome == 'y';
        ::close(ready[0]);
    }
    ~ListenerOfNobody() { end(); }
    ListenerOfNobody(const ListenerOfNobody&) = delete;
    ListenerOfNobody& operator=(const ListenerOfNobody&) = delete;

    bool listening() const { return listening_; }
    pid_t pid() const { return pid_; }

    // Ends the child; its socket closes with it.
    void end() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
        listening_ = false;
    }

private:
    pid_t pid_ = -1;
    bool listening_ = false;
};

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
