// Another program that holds ports under a name longer than the 15 bytes the
// kernel keeps of a program's name (/proc/PID/comm): a child process, of
// `account` when one is given, binds each port with address reuse (and
// listens there, unless asked to leave the sockets only bound) at 127.0.0.1
// or another IPv4 address, then becomes
// /bin/sleep under that name, keeping the sockets until it is ended.
#pragma once

#include "support/other_account.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

namespace zantaro::test {

class NamedPortHolder {
public:
    static constexpr const char* kName = "zantaro-test-port-holder";

    NamedPortHolder(int64_t first, int count, bool listens, std::optional<uid_t> account,
                    const char* host = "127.0.0.1") {
        char folder[] = "/tmp/zantaro-holder.XXXXXX";
        if (::mkdtemp(folder) == nullptr) return;
        folder_ = folder;
        ::chmod(folder, 0755);  // the other account runs the program from here
        program_ = folder_ + "/" + kName;
        if (::symlink("/bin/sleep", program_.c_str()) != 0) return;
        const char* program = program_.c_str();
        const bool started = child_.start(account, 1, [&](int out) {
            char outcome = 'y';
            for (int i = 0; i < count; ++i) {
                sockaddr_in address{};
                address.sin_family = AF_INET;
                address.sin_port = htons(static_cast<uint16_t>(first + i));
                ::inet_pton(AF_INET, host, &address.sin_addr);
                const int fd = ::socket(AF_INET, SOCK_STREAM, 0);  // kept through the exec
                // As a server asks, to bind past connections still closing.
                const int yes = 1;
                if (fd >= 0) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
                if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
                    (listens && ::listen(fd, 8) != 0)) {
                    outcome = 'n';
                }
            }
            if (::write(out, &outcome, 1) != 1) ::_exit(1);
            char* const words[] = {const_cast<char*>(program), const_cast<char*>("infinity"), nullptr};
            ::execv(program, words);
            ::_exit(1);
        });
        char outcome = 0;
        if (!started || !child_.read(&outcome, 1) || outcome != 'y') return;
        // Holding once it runs under its name: the kernel sets the short
        // name during the exec, and the command line only after it.
        const std::string proc = "/proc/" + std::to_string(child_.pid());
        const std::string kept = std::string(kName).substr(0, 15);
        const auto firstLineOf = [](const std::string& path, char end) {
            std::string text;
            if (FILE* file = std::fopen(path.c_str(), "r")) {
                for (int c; (c = std::fgetc(file)) != EOF && c != end;) text += static_cast<char>(c);
                std::fclose(file);
            }
            return text;
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!holding_ && std::chrono::steady_clock::now() < deadline) {
            holding_ = firstLineOf(proc + "/comm", '\n') == kept && firstLineOf(proc + "/cmdline", '\0') == program_;
            if (!holding_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~NamedPortHolder() {
        child_.end();
        if (!program_.empty()) ::unlink(program_.c_str());
        if (!folder_.empty()) ::rmdir(folder_.c_str());
    }
    NamedPortHolder(const NamedPortHolder&) = delete;
    NamedPortHolder& operator=(const NamedPortHolder&) = delete;

    bool holding() const { return holding_; }
    pid_t pid() const { return child_.pid(); }

    // Ends the program: every port it held is let go at once.
    void end() {
        child_.end();
        holding_ = false;
    }

private:
    ChildOfAccount child_;
    std::string folder_;
    std::string program_;
    bool holding_ = false;
};

}  // namespace zantaro::test
