#include "process_info.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <utility>

#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

// Linux 6.5; the C library's headers may be older than the kernel.
#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77
#endif

namespace zantaro::platform {
namespace {

std::optional<std::string> readProcFile(pid_t pid, const char* entry) {
    std::ifstream in(procPath(pid, entry), std::ios::binary);
    if (!in) return std::nullopt;
    std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return std::nullopt;
    return all;
}

template <typename Number>
bool parseNumber(std::string_view text, Number& value, int base = 10) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::string procPath(pid_t pid, const char* entry) {
    return "/proc/" + std::to_string(pid) + "/" + entry;
}

std::optional<unsigned long long> processStartTime(pid_t pid) {
    std::ifstream in(procPath(pid, "stat"));
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    // The command name (field 2) is in parentheses and may hold blanks and
    // parentheses itself; the fields after the last ')' are plain.
    const auto close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    for (int index = 3; index <= 22; ++index) {
        if (!(fields >> field)) return std::nullopt;
    }
    unsigned long long start = 0;
    if (!parseNumber(field, start)) return std::nullopt;
    return start;
}

bool processStillRuns(pid_t pid, unsigned long long startTime) {
    const auto now = processStartTime(pid);
    return now && *now == startTime;
}

std::optional<ProcessStatus> processStatus(pid_t pid) {
    std::ifstream in(procPath(pid, "status"));
    ProcessStatus status;
    bool sawUids = false, sawTracer = false;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string name;
        words >> name;
        if (name == "Uid:") {
            sawUids = static_cast<bool>(words >> status.realUid >> status.effectiveUid >> status.savedUid >>
                                        status.filesystemUid);
        } else if (name == "TracerPid:") {
            sawTracer = static_cast<bool>(words >> status.tracerPid);
        }
    }
    if (!sawUids || !sawTracer) return std::nullopt;
    return status;
}

std::optional<std::vector<std::string>> startEnvironment(pid_t pid) {
    const auto all = readProcFile(pid, "environ");
    if (!all) return std::nullopt;
    std::vector<std::string> entries;
    for (size_t start = 0; start < all->size();) {
        const size_t end = std::min(all->find('\0', start), all->size());
        entries.emplace_back(*all, start, end - start);
        start = end + 1;
    }
    return entries;
}

std::optional<std::vector<MappedFile>> mappedFiles(pid_t pid) {
    std::ifstream in(procPath(pid, "maps"));
    if (!in) return std::nullopt;
    std::vector<MappedFile> files;
    std::set<std::pair<std::string, unsigned long long>> seen;
    // "address perms offset major:minor inode   path", the path padded to a column.
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string address, permissions, offset, device;
        unsigned long long inode = 0;
        if (!(fields >> address >> permissions >> offset >> device >> inode)) return std::nullopt;
        std::string path;
        std::getline(fields >> std::ws, path);
        // Anonymous memory, or a pseudo file such as [stack] or [vdso].
        if (path.empty() || path.front() != '/' || inode == 0) continue;
        MappedFile file;
        constexpr std::string_view Deleted = " (deleted)";
        if (path.size() > Deleted.size() && path.compare(path.size() - Deleted.size(), Deleted.size(), Deleted) == 0) {
            file.deleted = true;
            path.resize(path.size() - Deleted.size());
        }
        const auto colon = device.find(':');
        if (colon == std::string::npos || !parseNumber(std::string_view(device).substr(0, colon), file.major, 16) ||
            !parseNumber(std::string_view(device).substr(colon + 1), file.minor, 16))
            return std::nullopt;
        file.path = std::move(path);
        file.inode = inode;
        if (seen.emplace(file.path, file.inode).second) files.push_back(std::move(file));
    }
    return files;
}

OwnedFd peerProcessFd(int socket, pid_t pid) {
    int pidfd = -1;
    socklen_t size = sizeof pidfd;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERPIDFD, &pidfd, &size) == 0 && pidfd >= 0) return OwnedFd(pidfd);
    return OwnedFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

bool processRuns(int pidfd) {
    // A pidfd turns readable once its process has exited, reaped or not.
    pollfd watched{pidfd, POLLIN, 0};
    return pidfd >= 0 && ::poll(&watched, 1, 0) == 0;
}

}  // namespace zantaro::platform
