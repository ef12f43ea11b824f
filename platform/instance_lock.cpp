/*
 * Takes the single-instance lock with a non-blocking flock on a file opened without following a
 * link. The lock lasts as long as the lock object keeps its descriptor open. isInstanceRunning
 * makes a short-lived lock only to read its state, so a free lock is taken and let go at once.
 */
#include "instance_lock.h"

#include "app_folders.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zantaro::platform {

std::filesystem::path runtimeFolder() {
    if (const char* value = std::getenv("XDG_RUNTIME_DIR"); value && *value) {
        std::filesystem::path path(value);
        std::error_code error;
        if (path.is_absolute() && std::filesystem::is_directory(path, error)) return path;
    }
    const auto folder = dataFolder();
    ensurePrivateFolder(folder);
    return folder;
}

std::filesystem::path instanceLockPath() {
    return runtimeFolder() / "zantaro.lock";
}

InstanceLock::InstanceLock(const std::filesystem::path& file) {
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) return;
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        state_ = State::acquired;
        return;
    }
    // errno is read before close, which may change it; any refusal but EWOULDBLOCK means nothing
    // is known.
    state_ = errno == EWOULDBLOCK ? State::heldElsewhere : State::failed;
    ::close(fd_);
    fd_ = -1;
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}

bool isInstanceRunning(const std::filesystem::path& file) {
    return InstanceLock(file).state() == InstanceLock::State::heldElsewhere;
}

}  // namespace zantaro::platform
