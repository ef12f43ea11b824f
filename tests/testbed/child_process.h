// Runs a program with its standard output (and error) on a pipe, for tests
// that drive executables: curl as a client, zantaro-testbed itself.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// Declared here so that posix_spawn can pass the parent's environment on to the child.
extern char** environ;

namespace zantaro::testbed::testing {

// Owns one spawned child process and the read end of a pipe carrying its output. Lines are split
// out of buffer_, and all_ keeps every line already handed out, so readAll returns the whole
// output seen so far.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& arguments) {
        int pipeEnds[2];
        // With O_CLOEXEC on both ends, neither pipe end stays open in the child after exec. Only
        // the dup2 copies on its stdout and stderr survive, because dup2 does not copy the
        // close-on-exec flag.
        if (::pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
        std::vector<char*> argv;
        for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        // posix_spawn, unlike posix_spawnp, does not search PATH, so arguments[0] must be a full
        // path such as /usr/bin/curl.
        int result = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeEnds[1]);
        output_ = pipeEnds[0];
        if (result != 0) throw std::runtime_error("cannot start " + arguments[0]);
    }

    // A child never reaped through waitExit is killed and waited for, so no zombie is left behind.
    ~ChildProcess() {
        if (!exited_) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        ::close(output_);
    }

    // The next line of output (without its end), or none within `timeout`.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            // Lines already buffered are returned before any new read. A partial last line stays
            // in buffer_ until its newline arrives, or until readAll takes it.
            if (auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                all_ += line + "\n";
                return line;
            }
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // This returns nothing once the deadline has passed, on a poll timeout, or at end of
            // output.
            if (left.count() <= 0 || !readSome(left)) return std::nullopt;
        }
    }

    // Everything up to the end of output, within `timeout`.
    std::string readAll(std::chrono::milliseconds timeout) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // The loop ends at end of output, or at the deadline if the child keeps its output
            // open.
            if (left.count() <= 0 || !readSome(left)) break;
        }
        // Unfinished output is appended to all_, so the result also holds the lines readLine
        // returned earlier.
        all_ += buffer_;
        buffer_.clear();
        return all_;
    }

    void signal(int number) { ::kill(pid_, number); }

    // The exit code, or none when it did not end normally within `timeout`.
    std::optional<int> waitExit(std::chrono::milliseconds timeout) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            // With WNOHANG the call returns at once; the loop checks again every 10 ms until the
            // deadline.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                // A child ended by a signal yields none, but exited_ is still set so the
                // destructor does not kill an already reaped pid.
                if (WIFEXITED(status)) return WEXITSTATUS(status);
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }

private:
    bool readSome(std::chrono::milliseconds timeout) {
        pollfd waiting{output_, POLLIN, 0};
        // poll returns 0 on timeout and -1 on error; both count as nothing read.
        if (::poll(&waiting, 1, static_cast<int>(timeout.count())) <= 0) return false;
        char chunk[4096];
        auto count = ::read(output_, chunk, sizeof chunk);
        // A read of 0 bytes means every write end is closed, which here means the child ended.
        if (count <= 0) return false;
        buffer_.append(chunk, static_cast<size_t>(count));
        return true;
    }

    pid_t pid_ = -1;
    int output_ = -1;
    bool exited_ = false;
    std::string buffer_;
    std::string all_;
};

struct CommandResult {
    int exitCode = -1;
    std::string output;
};

// Runs to its end (at most `timeout`) and returns its exit code and output.
inline CommandResult runCommand(const std::vector<std::string>& arguments,
                                std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
    // Output is drained before waiting. A child that fills the pipe blocks on write and could
    // never exit if the wait came first. Each step gets the full timeout, so the worst case is
    // twice `timeout`.
    ChildProcess child(arguments);
    CommandResult result;
    result.output = child.readAll(timeout);
    // A child that is still running or was killed by a signal reports -1, the same as the default.
    result.exitCode = child.waitExit(timeout).value_or(-1);
    return result;
}

}  // namespace zantaro::testbed::testing
