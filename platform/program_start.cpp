#include "program_start.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zantaro::platform {
namespace {

// The program's file: a path as given, a bare name from `searchPath` (PATH's
// folders when none is given); empty when no executable file is found.
// Looked up before the fork: after it only async-signal-safe calls are
// allowed.
std::string programFile(const std::string& program, const std::optional<std::string>& searchPath) {
    if (program.find('/') != std::string::npos) return program;
    const char* path = searchPath ? searchPath->c_str() : std::getenv("PATH");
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

// What starting a program needs ready before the fork: after it only
// async-signal-safe calls are allowed. The program's end of the failure pipe
// tells why its exec failed; a successful exec closes it empty.
class Launch {
public:
    Launch() = default;
    Launch(const Launch&) = delete;
    Launch& operator=(const Launch&) = delete;
    ~Launch() { closeAll({nothing_, failure_[0], failure_[1]}); }

    // Why it cannot go ahead; nothing when it can.
    std::optional<std::string> prepare(const std::string& program, const std::vector<std::string>& arguments,
                                       const std::optional<std::string>& searchPath = std::nullopt) {
        program_ = program;
        file_ = programFile(program, searchPath);
        if (file_.empty()) return "cannot start " + program + ": no such program";
        words_.push_back(program);
        words_.insert(words_.end(), arguments.begin(), arguments.end());
        for (auto& word : words_) argv_.push_back(word.data());
        argv_.push_back(nullptr);
        nothing_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (nothing_ < 0 || ::pipe2(failure_, O_CLOEXEC) != 0) return failedWith(errno);
        return std::nullopt;
    }

    std::string failedWith(int error) const { return "cannot start " + program_ + ": " + std::strerror(error); }

    // In the child that becomes the program.
    [[noreturn]] void execOrTell() const noexcept {
        int error = 0;
        if (::dup2(nothing_, STDIN_FILENO) < 0) {
            error = errno;
        } else {
            readyChildForExec();
            ::execve(file_.c_str(), argv_.data(), environ);
            error = errno;
        }
        [[maybe_unused]] const auto told = ::write(failure_[1], &error, sizeof error);
        ::_exit(127);
    }

    // In the parent, once forked: lets go of the program's end of the pipe.
    void forked() {
        closeAll({failure_[1]});
        failure_[1] = -1;
    }

    // Why the exec failed; nothing once it succeeded. Returns when every
    // child holding the pipe has let go of it.
    std::optional<int> execFailure() const {
        int error = 0;
        if (readWhole(failure_[0], &error, sizeof error) != sizeof error) return std::nullopt;
        return error;
    }

private:
    std::string program_;
    std::string file_;
    std::vector<std::string> words_;
    std::vector<char*> argv_;
    int nothing_ = -1;
    int failure_[2] = {-1, -1};
};

void waitForChild(pid_t child, int* status) {
    while (::waitpid(child, status, 0) < 0 && errno == EINTR) {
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
    Launch launch;
    if (auto refused = launch.prepare(program, arguments)) return Unexpected{std::move(*refused)};
    // The first child tells the started program's pid through a pipe of its own.
    int pidPipe[2] = {-1, -1};
    const pid_t child = ::pipe2(pidPipe, O_CLOEXEC) == 0 ? ::fork() : -1;
    if (child < 0) {
        const int error = errno;
        closeAll({pidPipe[0], pidPipe[1]});
        return Unexpected{launch.failedWith(error)};
    }
    if (child == 0) {
        ::setsid();
        const pid_t started = ::fork();
        if (started != 0) {
            [[maybe_unused]] const auto told = ::write(pidPipe[1], &started, sizeof started);
            ::_exit(started < 0 ? 1 : 0);
        }
        launch.execOrTell();
    }
    launch.forked();
    closeAll({pidPipe[1]});
    pid_t started = -1;
    const bool toldPid = readWhole(pidPipe[0], &started, sizeof started) == sizeof started && started > 0;
    // Ends when both children have let go of the pipe: the first by its exit,
    // the program by its exec, or with the reason its exec failed.
    const auto failure = toldPid ? launch.execFailure() : std::nullopt;
    closeAll({pidPipe[0]});
    int status = 0;
    waitForChild(child, &status);
    if (!toldPid) return Unexpected{"cannot start " + program + ": the second fork failed"};
    if (failure) return Unexpected{launch.failedWith(*failure)};
    return started;
}

Expected<WatchedProgram, std::string> startWatched(const std::string& program,
                                                   const std::vector<std::string>& arguments,
                                                   const std::optional<std::string>& searchPath) {
    Launch launch;
    if (auto refused = launch.prepare(program, arguments, searchPath)) return Unexpected{std::move(*refused)};
    const pid_t child = ::fork();
    if (child < 0) return Unexpected{launch.failedWith(errno)};
    if (child == 0) {
        ::setsid();
        launch.execOrTell();
    }
    launch.forked();
    if (const auto failure = launch.execFailure()) {
        int status = 0;
        waitForChild(child, &status);
        return Unexpected{launch.failedWith(*failure)};
    }
    // The child stays unreaped until reapWatched, so its pid names it alone.
    // Through syscall: the C library's declaration of pidfd_open lacks C
    // linkage in some releases.
    return WatchedProgram{child, static_cast<int>(::syscall(SYS_pidfd_open, child, 0))};
}

int reapWatched(const WatchedProgram& program) {
    int status = 0;
    waitForChild(program.pid, &status);
    closeAll({program.endFd});
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 0;
}

}  // namespace zantaro::platform
