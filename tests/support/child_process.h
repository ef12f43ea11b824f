// A program run as a child process of the test: its standard input is a pipe
// the test writes lines to, its output goes to a file the test can show when
// it fails. Every wait is bounded; a child still running at the end is killed.
#pragma once

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

namespace zantaro::test {

// This process's environment with `entries` ("NAME=value") set over it: what
// a child is given to change, since this process's own may not change while
// its threads run.
inline std::vector<std::string> environmentWith(std::vector<std::string> entries) {
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('=') + 1);
        const bool replaced = std::any_of(entries.begin(), entries.end(),
                                          [&name](const std::string& set) { return set.starts_with(name); });
        if (!replaced) entries.push_back(text);
    }
    return entries;
}

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess() { kill(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // How a child starts, beyond its program and arguments.
    struct Launch {
        // Its output goes after what the file holds (a program started again
        // on the same log) rather than over it.
        bool appendOutput = false;
        // `program` is looked up on PATH when it names no folder.
        bool searchPath = false;
        // "NAME=value" entries set in its environment over this process's.
        std::vector<std::string> environment;
        // Runs under this account, without supplementary groups (the test
        // must be root to ask for another).
        struct Account {
            uid_t uid;
            gid_t gid;
        };
        std::optional<Account> account;
        // Its working folder; this process's when empty.
        std::string workingFolder;
    };

    // Starts `program` with `arguments`; false when it could not be started.
    bool start(const std::string& program, const std::vector<std::string>& arguments, const std::string& outputFile) {
        return start(program, arguments, outputFile, Launch{});
    }
    bool start(const std::string& program, const std::vector<std::string>& arguments, const std::string& outputFile,
               const Launch& launch) {
        std::vector<std::string> words{program};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        // Made before the fork: the child may only make async-signal-safe calls.
        std::vector<std::string> environment = environmentWith(launch.environment);
        std::vector<char*> envp;
        for (auto& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);

        int input[2];
        if (::pipe2(input, O_CLOEXEC) != 0) return false;
        const int output = ::open(outputFile.c_str(),
                                  O_WRONLY | O_CREAT | O_CLOEXEC | (launch.appendOutput ? O_APPEND : O_TRUNC), 0600);
        if (output < 0) {
            ::close(input[0]);
            ::close(input[1]);
            return false;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only async-signal-safe calls until exec: the test has threads.
            ::dup2(input[0], STDIN_FILENO);
            ::dup2(output, STDOUT_FILENO);
            ::dup2(output, STDERR_FILENO);
            // The test's sockets (held ports among them) stay with the test.
            ::syscall(SYS_close_range, 3U, ~0U, 0U);
            if (!launch.workingFolder.empty() && ::chdir(launch.workingFolder.c_str()) != 0) ::_exit(125);
            if (launch.account && (::setgroups(0, nullptr) != 0 || ::setgid(launch.account->gid) != 0 ||
                                   ::setuid(launch.account->uid) != 0))
                ::_exit(126);
            if (launch.searchPath) {
                ::execvpe(argv[0], argv.data(), envp.data());
            } else {
                ::execve(argv[0], argv.data(), envp.data());
            }
            ::_exit(127);
        }
        ::close(input[0]);
        ::close(output);
        if (pid_ < 0) {
            ::close(input[1]);
            return false;
        }
        input_ = input[1];
        return true;
    }

    pid_t pid() const { return pid_; }

    bool sendLine(const std::string& line) {
        const std::string bytes = line + "\n";
        return input_ >= 0 && ::write(input_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

    // The end of the child's input.
    void closeInput() {
        if (input_ >= 0) ::close(input_);
        input_ = -1;
    }

    // Ends the child at once (SIGKILL: nothing saved on its way out).
    void kill() {
        closeInput();
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

    // The exit status once the child has ended within `timeout`, else nothing.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (pid_ > 0) {
            int status = 0;
            const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
            if (ended == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }

private:
    pid_t pid_ = -1;
    int input_ = -1;
};

}  // namespace zantaro::test
