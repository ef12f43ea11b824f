/*
 * Thin wrappers over POSIX calls for Unix stream sockets. Each function builds its address with
 * addressOf, makes its system calls in order, and reports failure as -1, nullopt or false, closing
 * any descriptor it opened on the way. Listeners come from a path or from the descriptor systemd
 * hands over, and receiveFromSender reads ancillary data so that, once passSenderCredentials is
 * set on the socket, each read names its sender; no state is kept between calls.
 */
#include "unix_socket.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace zantaro::platform {
namespace {

// Gives nothing for an empty path or one whose terminating NUL would not fit sun_path; the copy
// takes size()+1 bytes so the NUL lands too, making sizeof sun_path - 1 characters the longest
// path accepted.
std::optional<sockaddr_un> addressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) return std::nullopt;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

}  // namespace

int listenUnixSocket(const std::string& path, unsigned mode, std::string& error) {
    const auto address = addressOf(path);
    if (!address) {
        error = "socket path too long: " + path;
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::strerror(errno);
        return -1;
    }
    struct stat existing {};
    // lstat does not follow links, so only a socket file itself is removed; this keeps a leftover
    // socket from making bind fail, while any other file at the path still does.
    if (::lstat(path.c_str(), &existing) == 0 && S_ISSOCK(existing.st_mode)) ::unlink(path.c_str());
    // The mode is set after bind creates the file but before listen, so no client can connect
    // while the file has its default mode; errno then belongs to whichever step failed first.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
        ::chmod(path.c_str(), mode) != 0 || ::listen(fd, 16) != 0) {
        error = "cannot listen on " + path + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

std::optional<int> socketFromSystemd() {
    const char* pid = std::getenv("LISTEN_PID");
    const char* count = std::getenv("LISTEN_FDS");
    // strtol gives 0 for text that is not a number, which never equals getpid(), so malformed
    // variables count as not this process's.
    const bool ours = pid && count && std::strtol(pid, nullptr, 10) == ::getpid() && std::strtol(count, nullptr, 10) >= 1;
    ::unsetenv("LISTEN_PID");
    ::unsetenv("LISTEN_FDS");
    ::unsetenv("LISTEN_FDNAMES");
    if (!ours) return std::nullopt;
    // Only the first passed descriptor is used even when LISTEN_FDS is larger; close-on-exec keeps
    // it out of programs this process execs later.
    constexpr int FirstPassedFd = 3;
    ::fcntl(FirstPassedFd, F_SETFD, FD_CLOEXEC);
    return FirstPassedFd;
}

int connectUnixSocket(const std::string& path) {
    const auto address = addressOf(path);
    if (!address) return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::optional<PeerCredentials> peerCredentials(int fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    // A pid of zero or less is treated as no answer, the same as a failed getsockopt.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || credentials.pid <= 0)
        return std::nullopt;
    return PeerCredentials{credentials.pid, credentials.uid, credentials.gid};
}

bool passSenderCredentials(int fd) {
    const int on = 1;
    return ::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) == 0;
}

ssize_t receiveFromSender(int fd, char* buffer, size_t size, PeerCredentials& sender) {
    iovec data{buffer, size};
    // Room for one credentials message. MSG_CMSG_CLOEXEC marks any descriptors that arrive
    // close-on-exec until the loop below closes them.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // Cleared first, so a failed call or a message without credentials leaves pid 0.
    sender = {};
    const ssize_t count = ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
    // The control data is walked only when recvmsg succeeded.
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); count >= 0 && header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET) continue;
        if (header->cmsg_type == SCM_RIGHTS) {
            // Descriptors nobody asked for are not kept.
            const size_t fds = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            // The count comes from the payload length: two descriptors give cmsg_len =
            // CMSG_LEN(8), and (CMSG_LEN(8) - CMSG_LEN(0)) / sizeof(int) = 2.
            for (size_t i = 0; i < fds; ++i) {
                int passed = -1;
                // Copied out with memcpy because CMSG_DATA need not be aligned for int.
                std::memcpy(&passed, CMSG_DATA(header) + i * sizeof(int), sizeof passed);
                ::close(passed);
            }
        } else if (header->cmsg_type == SCM_CREDENTIALS && header->cmsg_len == CMSG_LEN(sizeof(ucred))) {
            // Taken only when the message is exactly one ucred long, so a shorter one is never
            // read as credentials.
            ucred credentials{};
            std::memcpy(&credentials, CMSG_DATA(header), sizeof credentials);
            sender = {credentials.pid, credentials.uid, credentials.gid};
        }
    }
    return count;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL makes a closed peer an EPIPE error rather than a SIGPIPE that would end the
        // process.
        const ssize_t written = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as failure, so the loop cannot spin without progress.
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

}  // namespace zantaro::platform
