#include "program_start.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zantaro::platform {
namespace {

// The program's file: a path as given, a bare name from PATH; empty when no
// executable file is found. Looked up before the fork: after it only
// async-signal-safe calls are allowed.
std::string programFile(const std::string& program) {
    if (program.find('/') != std::string::npos) return program;
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (folder.empty()) continue;
        const std::string candidate = folder + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// Reads `size` bytes unless the pipe ends before; how many were read.
size_t readWhole(int fd, void* data, size_t size) {
    auto* bytes = static_cast<char*>(data);
    size_t got = 0;
    while (got < size) {
        const ssize_t count = ::read(fd, bytes + got, size - got);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        got += static_cast<size_t>(count);
    }
    return got;
}

void closeAll(std::initializer_list<int> fds) {
    for (const int fd : fds) {
        if (fd >= 0) ::close(fd);
    }
}

}  // namespace

void readyChildForExec() noexcept {
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        // A kernel before 5.11 lacks the flag: each possible descriptor in turn.
        rlimit limit{};
        const rlim_t end =
            ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY ? limit.rlim_cur : 65536;
        for (rlim_t fd = 3; fd < end; ++fd) {
            const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
            if (flags >= 0 && (flags & FD_CLOEXEC) == 0) ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
        }
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
}

Expected<pid_t, std::string> startDetached(const std::string& program, const std::vector<std::string>& arguments) {
    const std::string file = programFile(program);
    if (file.empty()) return Unexpected{"cannot start " + program + ": no such program"};
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    // The first child tells the started program's pid through one pipe; the
    // program's own child end tells why its exec failed through the other,
    // which a successful exec closes empty.
    int pidPipe[2] = {-1, -1};
    int failurePipe[2] = {-1, -1};
    const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const bool ready =
        nothing >= 0 && ::pipe2(pidPipe, O_CLOEXEC) == 0 && ::pipe2(failurePipe, O_CLOEXEC) == 0;
    const pid_t child = ready ? ::fork() : -1;
    if (child < 0) {
        const std::string reason = std::strerror(errno);
        closeAll({nothing, pidPipe[0], pidPipe[1], failurePipe[0], failurePipe[1]});
        return Unexpected{"cannot start " + program + ": " + reason};
    }
    if (child == 0) {
        ::setsid();
        const pid_t started = ::fork();
        if (started != 0) {
            [[maybe_unused]] const auto told = ::write(pidPipe[1], &started, sizeof started);
            ::_exit(started < 0 ? 1 : 0);
        }
        int error = 0;
        if (::dup2(nothing, STDIN_FILENO) < 0) {
            error = errno;
        } else {
            readyChildForExec();
            ::execve(file.c_str(), argv.data(), environ);
            error = errno;
        }
        [[maybe_unused]] const auto told = ::write(failurePipe[1], &error, sizeof error);
        ::_exit(127);
    }
    closeAll({nothing, pidPipe[1], failurePipe[1]});
    pid_t started = -1;
    const bool toldPid = readWhole(pidPipe[0], &started, sizeof started) == sizeof started && started > 0;
    int error = 0;
    // Ends when both children have let go of the pipe: the first by its exit,
    // the program by its exec, or with the reason its exec failed.
    const bool failed = toldPid && readWhole(failurePipe[0], &error, sizeof error) == sizeof error;
    closeAll({pidPipe[0], failurePipe[0]});
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!toldPid) return Unexpected{"cannot start " + program + ": the second fork failed"};
    if (failed) return Unexpected{"cannot start " + program + ": " + std::strerror(error)};
    return started;
}

}  // namespace zantaro::platform
