// What a terminal shows of this process: standard output and standard error,
// from construction to destruction, read through a pipe put in their place
// and passed on to the terminal as well. Lines lose their date, so a test
// compares them as a user reads them; `asWritten` keeps it.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace zantaro::test {

class TerminalLines {
public:
    TerminalLines() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return;
        std::fflush(stdout);
        std::fflush(stderr);
        savedOut_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        savedErr_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        ::dup2(ends[1], STDOUT_FILENO);
        ::dup2(ends[1], STDERR_FILENO);
        ::close(ends[1]);
        reader_ = std::thread([this, from = ends[0]] { readUntilClosed(from); });
    }
    ~TerminalLines() {
        if (!reader_.joinable()) return;
        std::fflush(stdout);
        std::fflush(stderr);
        // The pipe's last writers go: the reader sees its end.
        ::dup2(savedOut_, STDOUT_FILENO);
        ::dup2(savedErr_, STDERR_FILENO);
        reader_.join();
        ::close(savedOut_);
        ::close(savedErr_);
    }
    TerminalLines(const TerminalLines&) = delete;
    TerminalLines& operator=(const TerminalLines&) = delete;

    // The whole lines so far, a leading "2026/12/13 08:10:47 " taken off.
    std::vector<std::string> lines() const {
        std::fflush(stdout);
        std::lock_guard lock(mutex_);
        return lines_;
    }

    // The whole lines so far as they were written, the date included.
    std::vector<std::string> asWritten() const {
        std::fflush(stdout);
        std::lock_guard lock(mutex_);
        return written_;
    }

    // The lines from `from` on, without those that hold any of `unrelated`
    // (lines of other parts that a test does not look at).
    std::vector<std::string> since(size_t from, const std::vector<std::string>& unrelated = {}) const {
        std::vector<std::string> out;
        const auto all = lines();
        for (size_t i = from; i < all.size(); ++i) {
            bool skip = false;
            for (const auto& part : unrelated) skip = skip || all[i].find(part) != std::string::npos;
            if (!skip) out.push_back(all[i]);
        }
        return out;
    }

private:
    void readUntilClosed(int from) {
        static const std::regex date(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )");
        char buffer[4096];
        std::string pending;
        for (ssize_t n; (n = ::read(from, buffer, sizeof buffer)) != 0;) {
            if (n < 0) {
                if (errno == EINTR) continue;
                break;
            }
            // The terminal still shows everything.
            for (ssize_t at = 0; at < n;) {
                const ssize_t written = ::write(savedErr_, buffer + at, static_cast<size_t>(n - at));
                if (written <= 0) break;
                at += written;
            }
            pending.append(buffer, static_cast<size_t>(n));
            std::lock_guard lock(mutex_);
            for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
                written_.push_back(pending.substr(0, end));
                lines_.push_back(std::regex_replace(written_.back(), date, ""));
            }
        }
        ::close(from);
    }

    int savedOut_ = -1;
    int savedErr_ = -1;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<std::string> written_;
    std::thread reader_;
};

}  // namespace zantaro::test
