// Other programs that hold a loopback port, for tests of the busy-port road:
// child processes that listen on 127.0.0.1 until they are ended, as another
// program on the user's machine would (the application never ends its own
// process, so a listener in the test's own process will not do).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace zantaro::test {

// A listening socket on 127.0.0.1:`port` (0: a free port, written back);
// -1 on failure.
inline int listenOnLoopback(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t length = sizeof(address);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

// `workers` children that share one listening socket on the port (one: a
// plain program; more: a server's workers). The parent's copy is closed, so
// the children are the only listeners. Children still running are killed
// when the holder goes; a reaped child's PID is never signalled again.
class PortHolders {
public:
    explicit PortHolders(int port = 0, int workers = 1) : port(port) {
        const int fd = listenOnLoopback(this->port);
        if (fd < 0) return;
        for (int i = 0; i < workers; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                for (;;) ::pause();
            }
            if (pid > 0) pids_.push_back(pid);
        }
        ::close(fd);
    }
    // One program that holds every port of `ports`; `port` is the first.
    explicit PortHolders(std::vector<int> ports) : port(ports.empty() ? 0 : ports.front()) {
        std::vector<int> held;
        for (int each : ports) {
            const int fd = listenOnLoopback(each);
            if (fd >= 0) held.push_back(fd);
        }
        if (held.size() == ports.size()) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                for (;;) ::pause();
            }
            if (pid > 0) pids_.push_back(pid);
        }
        for (int fd : held) ::close(fd);
    }
    ~PortHolders() {
        for (size_t which = 0; which < pids_.size(); ++which) {
            if (reaped(which)) continue;
            ::kill(pids_[which], SIGKILL);
            ::waitpid(pids_[which], nullptr, 0);
        }
    }
    PortHolders(const PortHolders&) = delete;
    PortHolders& operator=(const PortHolders&) = delete;

    bool started(int workers = 1) const { return static_cast<int>(pids_.size()) == workers; }
    pid_t pid(size_t which = 0) const { return which < pids_.size() ? pids_[which] : -1; }
    // Whether the child has ended (it is reaped then).
    bool reaped(size_t which = 0) {
        if (which >= pids_.size()) return true;
        if (reaped_.size() < pids_.size()) reaped_.resize(pids_.size(), false);
        if (!reaped_[which]) reaped_[which] = ::waitpid(pids_[which], nullptr, WNOHANG) == pids_[which];
        return reaped_[which];
    }

    int port = 0;

private:
    std::vector<pid_t> pids_;
    std::vector<bool> reaped_;
};

}  // namespace zantaro::test
