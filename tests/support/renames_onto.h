// Counts the renames onto one file, through inotify on its folder: each is a
// write of a file saved as a temporary that is renamed over it (the core's
// data file), however quickly they come one after another.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace zantaro::test {

class RenamesOnto {
public:
    explicit RenamesOnto(const std::filesystem::path& file)
        : name_(file.filename().string()), fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0) ::inotify_add_watch(fd_, file.parent_path().c_str(), IN_MOVED_TO);
    }
    ~RenamesOnto() {
        if (fd_ >= 0) ::close(fd_);
    }
    RenamesOnto(const RenamesOnto&) = delete;
    RenamesOnto& operator=(const RenamesOnto&) = delete;

    // The renames since the last call.
    size_t take() {
        size_t count = 0;
        alignas(inotify_event) char buffer[16384];
        for (ssize_t length; (length = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                count += event->len > 0 && name_ == event->name;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return count;
    }

private:
    std::string name_;
    int fd_;
};

}  // namespace zantaro::test
