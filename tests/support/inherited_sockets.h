// What a program started by this process inherits of its sockets: the
// process's own sockets with their two ends, a child started as the
// application starts one (every descriptor without close-on-exec goes with
// it), and the sockets that child holds.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

extern char** environ;

namespace zantaro::test {

// One end of a socket; port 0 when it has none (unbound, not connected).
struct SocketEnd {
    std::string host;
    uint16_t port = 0;
};

struct HeldSocket {
    ino_t inode = 0;
    int type = 0;  // SOCK_STREAM or SOCK_DGRAM
    bool listening = false;
    SocketEnd local;
    SocketEnd remote;

    std::string describe() const {
        return std::string(type == SOCK_DGRAM ? "udp " : "tcp ") + (listening ? "listening " : "") + local.host + ":" +
               std::to_string(local.port) + " -> " + remote.host + ":" + std::to_string(remote.port);
    }
};

inline SocketEnd socketEnd(const sockaddr_storage& address) {
    char text[INET6_ADDRSTRLEN] = "";
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        return {text, ntohs(v4.sin_port)};
    }
    if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        return {text, ntohs(v6.sin6_port)};
    }
    return {};
}

// The IP sockets this process holds now, whoever in it opened them.
inline std::vector<HeldSocket> ownSockets() {
    std::vector<HeldSocket> found;
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr) return found;
    const int listing = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        const int fd = std::atoi(entry->d_name);
        struct stat status {};
        if (entry->d_name[0] == '.' || fd == listing || ::fstat(fd, &status) != 0 || !S_ISSOCK(status.st_mode)) {
            continue;
        }
        HeldSocket socket;
        socket.inode = status.st_ino;
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) continue;
        if (address.ss_family != AF_INET && address.ss_family != AF_INET6) continue;
        socket.local = socketEnd(address);
        length = sizeof address;
        address = {};
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) socket.remote = socketEnd(address);
        int value = 0;
        socklen_t size = sizeof value;
        if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &value, &size) == 0) socket.type = value;
        size = sizeof value;
        socket.listening = ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &value, &size) == 0 && value != 0;
        found.push_back(socket);
    }
    ::closedir(folder);
    return found;
}

// The inodes of the sockets process `pid` holds.
inline std::set<ino_t> socketInodesOf(pid_t pid) {
    std::set<ino_t> inodes;
    const std::string path = "/proc/" + std::to_string(pid) + "/fd";
    DIR* folder = ::opendir(path.c_str());
    if (folder == nullptr) return inodes;
    while (const dirent* entry = ::readdir(folder)) {
        struct stat status {};
        if (entry->d_name[0] == '.' || ::stat((path + "/" + entry->d_name).c_str(), &status) != 0) continue;
        if (S_ISSOCK(status.st_mode)) inodes.insert(status.st_ino);
    }
    ::closedir(folder);
    return inodes;
}

// A long sleep started plainly, as a library of the process might start a
// program: it takes along every descriptor that is not close-on-exec.
// posix_spawn returns once the program runs, with what it inherited. Killed
// at the end.
class InheritingChild {
public:
    InheritingChild() {
        char program[] = "/bin/sleep";
        char seconds[] = "60";
        char* argv[] = {program, seconds, nullptr};
        if (::posix_spawn(&pid_, program, nullptr, nullptr, argv, environ) != 0) pid_ = -1;
    }
    ~InheritingChild() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    InheritingChild(const InheritingChild&) = delete;
    InheritingChild& operator=(const InheritingChild&) = delete;

    bool running() const { return pid_ > 0; }
    std::set<ino_t> socketInodes() const { return socketInodesOf(pid_); }

private:
    pid_t pid_ = -1;
};

// How /proc names the socket behind `fd` among a process's descriptors
// ("socket:[12345]"); empty when `fd` is no socket.
inline std::string socketLink(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISSOCK(status.st_mode)) return {};
    return "socket:[" + std::to_string(status.st_ino) + "]";
}

// A shell script standing in for a program the application starts: each
// run writes into `report` what its process holds (`ls -l` of its
// /proc/<pid>/fd, where each socket shows as socketLink shows it) and, on
// a last line, its arguments; the report appears whole once written.
inline std::string descriptorReporter(const std::string& report) {
    return "#!/bin/sh\nls -l /proc/$$/fd >'" + report + ".part' 2>&1\necho \"arguments: $*\" >>'" + report +
           ".part'\nmv '" + report + ".part' '" + report + "'\n";
}

}  // namespace zantaro::test
