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

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <new>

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

// A child process of the test, as another program of this machine: it keeps
// one end of a pipe as descriptor 3 and none of the test's other descriptors
// (the API's listeners among them, which a restart must be able to close),
// becomes `account` when one is given (setgid, setuid), and runs its body
// until it is ended. The body makes async-signal-safe calls only, as the
// child of a threaded process must.
class ChildOfAccount {
public:
    ChildOfAccount() = default;
    ~ChildOfAccount() { end(); }
    ChildOfAccount(const ChildOfAccount&) = delete;
    ChildOfAccount& operator=(const ChildOfAccount&) = delete;

    // `childEnd`: 0 when the child reads what the test writes, 1 when it
    // writes what the test reads. False when no child could be started.
    template <typename Body>
    bool start(std::optional<uid_t> account, int childEnd, Body body) {
        // Looked up before the fork: the child may not.
        const passwd* entry = account ? ::getpwuid(*account) : nullptr;
        const gid_t group = entry ? entry->pw_gid : account.value_or(0);
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return false;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(ends[childEnd], 3);
            ::syscall(SYS_close_range, 4U, ~0U, 0U);
            if (account && (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(*account) != 0)) {
                ::_exit(1);
            }
            body(3);
            ::_exit(0);
        }
        ::close(ends[childEnd]);
        testEnd_ = ends[1 - childEnd];
        return pid_ > 0;
    }

    // The test's end of the pipe.
    int pipe() const { return testEnd_; }
    pid_t pid() const { return pid_; }

    // `size` bytes the child wrote, within 10 s; false when it wrote none.
    bool read(void* into, size_t size) const {
        pollfd wait{testEnd_, POLLIN, 0};
        return ::poll(&wait, 1, 10000) == 1 && ::read(testEnd_, into, size) == static_cast<ssize_t>(size);
    }

    // Ends the child; its sockets close with it.
    void end() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
        if (testEnd_ >= 0) ::close(testEnd_);
        testEnd_ = -1;
    }

private:
    pid_t pid_ = -1;
    int testEnd_ = -1;
};

// A listener of another program on `address` and `port`, as a server of
// this machine holds one: a child process (of `account` where one is given,
// else of this account) makes it, listens and accepts nothing until it is
// ended. The core never names its own process as a port's holder, so a
// listener of the test's own process does not stand for another program.
class ListenerInAChild {
public:
    ListenerInAChild(const boost::asio::ip::address& address, uint16_t port,
                     std::optional<uid_t> account = std::nullopt) {
        const boost::asio::ip::tcp::endpoint endpoint(address, port);
        const int family = address.is_v6() ? AF_INET6 : AF_INET;
        const bool started = child_.start(account, 1, [&](int out) {
            const int fd = ::socket(family, SOCK_STREAM, 0);
            const int yes = 1;
            const char outcome =
                fd >= 0 && (family == AF_INET || ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes) == 0) &&
                        ::bind(fd, endpoint.data(), static_cast<socklen_t>(endpoint.size())) == 0 &&
                        ::listen(fd, 8) == 0
                    ? 'y'
                    : 'n';
            if (::write(out, &outcome, 1) != 1) ::_exit(1);
            for (;;) ::pause();
        });
        char outcome = 0;
        listening_ = started && child_.read(&outcome, 1) && outcome == 'y';
    }

    bool listening() const { return listening_; }
    pid_t pid() const { return child_.pid(); }

    // Ends the child; its socket closes with it.
    void end() {
        child_.end();
        listening_ = false;
    }

private:
    ChildOfAccount child_;
    bool listening_ = false;
};

// A listener of `nobody`, as another account's server of this machine holds one.
class ListenerOfNobody : public ListenerInAChild {
public:
    ListenerOfNobody(const boost::asio::ip::address& address, uint16_t port)
        : ListenerInAChild(address, port, kNobody) {}
};

// A child process of this machine (as `account`, or this process's own)
// connected to 127.0.0.1:`port` and holding the connection until it is
// ended: another program than the test, its socket in no descriptor of the
// test's. `local()` is the client's end, as a listener sees it remotely.
class ClientInAChild {
public:
    explicit ClientInAChild(uint16_t port, std::optional<uid_t> account = std::nullopt) {
        const bool started = child_.start(account, 1, [port](int out) {
            sockaddr_in where{};
            where.sin_family = AF_INET;
            where.sin_port = htons(port);
            where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            sockaddr_in own{};
            socklen_t length = sizeof own;
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
                ::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &length) != 0) {
                own.sin_port = 0;
            }
            if (::write(out, &own.sin_port, sizeof own.sin_port) != sizeof own.sin_port) ::_exit(1);
            for (;;) ::pause();
        });
        uint16_t clientPort = 0;
        if (started && child_.read(&clientPort, sizeof clientPort)) clientPort_ = ntohs(clientPort);
    }

    bool connected() const { return clientPort_ != 0; }
    boost::asio::ip::tcp::endpoint local() const {
        return {boost::asio::ip::make_address_v4("127.0.0.1"), clientPort_};
    }

private:
    ChildOfAccount child_;
    uint16_t clientPort_ = 0;
};

// Another account's crowd at the listeners of this machine it finds, as
// `nobody` can watch /proc/net/tcp for a new port and connect to it: a child
// process of that account that connects to each port it was pointed at and
// closes at once, again and again, as fast as it can, until it is ended.
class CrowdOfNobody {
public:
    CrowdOfNobody() {
        // Counted in memory the child shares.
        void* shared = ::mmap(nullptr, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (shared == MAP_FAILED) return;
        made_ = new (shared) std::atomic<uint64_t>(0);
        running_ = child_.start(kNobody, 0, [made = made_](int aims) {
            ::fcntl(aims, F_SETFL, O_NONBLOCK);
            crowd(aims, *made);
        });
    }
    ~CrowdOfNobody() {
        child_.end();
        if (made_) ::munmap(made_, sizeof(uint64_t));
    }
    CrowdOfNobody(const CrowdOfNobody&) = delete;
    CrowdOfNobody& operator=(const CrowdOfNobody&) = delete;

    bool running() const { return running_; }
    // From now on `port` too.
    void aimAt(uint16_t port) { send(port); }
    // From now on `port` alone.
    void onlyAt(uint16_t port) {
        send(0);
        send(port);
    }
    // Connections made so far.
    uint64_t connections() const { return made_ ? made_->load() : 0; }

private:
    void send(uint16_t port) {
        if (::write(child_.pipe(), &port, sizeof port) != sizeof port) return;
    }

    // The child's loop.
    [[noreturn]] static void crowd(int aims, std::atomic<uint64_t>& made) {
        uint16_t ports[64];
        size_t count = 0;
        for (;;) {
            uint16_t port = 0;
            while (::read(aims, &port, sizeof port) == sizeof port) {
                if (port == 0) {
                    count = 0;
                } else if (count < 64) {
                    ports[count++] = port;
                }
            }
            if (count == 0) {
                pollfd wait{aims, POLLIN, 0};
                if (::poll(&wait, 1, -1) < 0 || (wait.revents & POLLHUP)) ::_exit(0);
                continue;
            }
            for (size_t i = 0; i < count; ++i) {
                sockaddr_in where{};
                where.sin_family = AF_INET;
                where.sin_port = htons(ports[i]);
                where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
                if (fd < 0) continue;
                // A full backlog drops the connect: the crowd goes on rather than wait.
                if (::connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0) {
                    made.fetch_add(1, std::memory_order_relaxed);
                } else if (errno == EINPROGRESS) {
                    pollfd wait{fd, POLLOUT, 0};
                    int error = 0;
                    socklen_t length = sizeof error;
                    if (::poll(&wait, 1, 50) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
                        error == 0) {
                        made.fetch_add(1, std::memory_order_relaxed);
                    }
                }
                ::close(fd);
            }
        }
    }

    ChildOfAccount child_;
    std::atomic<uint64_t>* made_ = nullptr;
    bool running_ = false;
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
