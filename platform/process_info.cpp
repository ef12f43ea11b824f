/*
 * Reads a process's details from its /proc folder: start time, user ids and tracer, start
 * environment and mapped files, each parsed from the kernel's text. ProcessFolder keeps one open
 * descriptor of /proc/PID and opens every entry relative to it, so all reads through one
 * ProcessFolder go to the same folder; each overload taking a pid opens a new folder per call. A
 * start time compared later tells whether a pid still names the same process, and the pidfd
 * helpers open and poll a descriptor of a process.
 */
#include "process_info.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <set>
#include <sstream>
#include <utility>

#include <fcntl.h>
#include <limits.h>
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

// Succeeds only when the whole text is a number: "12x" and an empty text both fail.
template <typename Number>
bool parseNumber(std::string_view text, Number& value, int base = 10) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::string procPath(pid_t pid, const char* entry) {
    return "/proc/" + std::to_string(pid) + "/" + entry;
}

ProcessFolder ProcessFolder::open(pid_t pid) {
    ProcessFolder process;
    // A pid of zero or less yields a folder without a descriptor, so every later read and link
    // lookup gives nothing.
    if (pid <= 0) return process;
    process.folder_.reset(::open(("/proc/" + std::to_string(pid)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    process.pid_ = pid;
    return process;
}

OwnedFd ProcessFolder::openEntry(const char* entry, int flags) const {
    if (!folder_) return {};
    return OwnedFd(::openat(folder_.get(), entry, flags | O_CLOEXEC));
}

std::optional<std::string> ProcessFolder::read(const char* entry) const {
    const OwnedFd file = openEntry(entry, O_RDONLY);
    if (!file) return std::nullopt;
    std::string all;
    char buffer[16 * 1024];
    // Reads until end of file rather than by a stated size, retrying reads cut short by a signal;
    // any other read error drops what was read.
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return std::nullopt;
        if (count == 0) return all;
        all.append(buffer, static_cast<size_t>(count));
    }
}

std::optional<std::string> ProcessFolder::linkTarget(const char* entry) const {
    if (!folder_) return std::nullopt;
    char target[PATH_MAX];
    const ssize_t length = ::readlinkat(folder_.get(), entry, target, sizeof target);
    // A length filling the whole buffer may be cut short, so it is refused rather than returned
    // partly.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof target) return std::nullopt;
    return std::string(target, static_cast<size_t>(length));
}

std::optional<unsigned long long> processStartTime(const ProcessFolder& process) {
    const auto stat = process.read("stat");
    if (!stat) return std::nullopt;
    // The command name (field 2) is in parentheses and may hold blanks and
    // parentheses itself; the fields after the last ')' are plain.
    const auto close = stat->rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(stat->substr(close + 1));
    std::string field;
    // The text after the last ')' begins at field 3, so this loop leaves field 22, the start time
    // in clock ticks since boot, in `field`; in "7 (a) b) S 1 ..." the name "a) b" is skipped
    // whole.
    for (int index = 3; index <= 22; ++index) {
        if (!(fields >> field)) return std::nullopt;
    }
    unsigned long long start = 0;
    if (!parseNumber(field, start)) return std::nullopt;
    return start;
}

std::optional<unsigned long long> processStartTime(pid_t pid) {
    return processStartTime(ProcessFolder::open(pid));
}

bool processStillRuns(pid_t pid, unsigned long long startTime) {
    // The same pid with another start time is a new process that reused the number.
    const auto now = processStartTime(pid);
    return now && *now == startTime;
}

std::optional<ProcessStatus> processStatus(const ProcessFolder& process) {
    const auto text = process.read("status");
    if (!text) return std::nullopt;
    std::istringstream in(*text);
    ProcessStatus status;
    bool sawUids = false, sawTracer = false;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string name;
        words >> name;
        if (name == "Uid:") {
            // The Uid line holds four numbers in order: real, effective, saved and filesystem.
            sawUids = static_cast<bool>(words >> status.realUid >> status.effectiveUid >> status.savedUid >>
                                        status.filesystemUid);
        } else if (name == "TracerPid:") {
            sawTracer = static_cast<bool>(words >> status.tracerPid);
        }
    }
    // Both lines must be present and parse, else no status is given.
    if (!sawUids || !sawTracer) return std::nullopt;
    return status;
}

std::optional<ProcessStatus> processStatus(pid_t pid) {
    return processStatus(ProcessFolder::open(pid));
}

std::optional<std::vector<std::string>> startEnvironment(const ProcessFolder& process) {
    const auto all = process.read("environ");
    if (!all) return std::nullopt;
    std::vector<std::string> entries;
    for (size_t start = 0; start < all->size();) {
        // A last entry without a trailing NUL makes find return npos, clamped to the size so it is
        // kept whole: "A=1\0B=2" gives two entries.
        const size_t end = std::min(all->find('\0', start), all->size());
        entries.emplace_back(*all, start, end - start);
        start = end + 1;
    }
    return entries;
}

std::optional<std::vector<std::string>> startEnvironment(pid_t pid) {
    return startEnvironment(ProcessFolder::open(pid));
}

std::optional<std::vector<MappedFile>> mappedFiles(const ProcessFolder& process) {
    const auto maps = process.read("maps");
    if (!maps) return std::nullopt;
    std::istringstream in(*maps);
    std::vector<MappedFile> files;
    std::set<std::pair<std::string, unsigned long long>> seen;
    // "address perms offset major:minor inode   path", the path padded to a column.
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string address, permissions, offset, device;
        unsigned long long inode = 0;
        // One line that does not parse fails the whole read instead of skipping it.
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
        // Device numbers are hexadecimal: "fd:01" gives major 253, minor 1.
        if (colon == std::string::npos || !parseNumber(std::string_view(device).substr(0, colon), file.major, 16) ||
            !parseNumber(std::string_view(device).substr(colon + 1), file.minor, 16))
            return std::nullopt;
        file.path = std::move(path);
        file.inode = inode;
        // The third permission character marks execution, as in "r-xp".
        file.executable = permissions.size() > 2 && permissions[2] == 'x';
        if (seen.emplace(file.path, file.inode).second) {
            files.push_back(std::move(file));
            continue;
        }
        // A file mapped again: executable when any of its mappings is.
        const auto earlier = std::find_if(files.begin(), files.end(), [&](const MappedFile& f) {
            return f.path == file.path && f.inode == file.inode;
        });
        earlier->executable = earlier->executable || file.executable;
    }
    return files;
}

std::optional<std::vector<MappedFile>> mappedFiles(pid_t pid) {
    return mappedFiles(ProcessFolder::open(pid));
}

OwnedFd peerProcessFd(int socket, pid_t pid) {
    int pidfd = -1;
    socklen_t size = sizeof pidfd;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERPIDFD, &pidfd, &size) == 0 && pidfd >= 0) return OwnedFd(pidfd);
    // Without a pidfd from the socket, one is opened by pid, which names whatever process holds
    // that number now.
    return OwnedFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

bool processRuns(int pidfd) {
    // A pidfd turns readable once its process has exited, reaped or not.
    pollfd watched{pidfd, POLLIN, 0};
    // A zero timeout makes poll only look: 0 means not yet readable, so still running; a negative
    // descriptor or a poll error counts as not running.
    return pidfd >= 0 && ::poll(&watched, 1, 0) == 0;
}

}  // namespace zantaro::platform
