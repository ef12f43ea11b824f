// The single-instance lock: an exclusive lock on a file in the user's runtime
// folder, held for as long as the application runs and let go by the system
// when the process ends, also when it crashes. The application takes it at
// start; the login launcher asks whether it is held.
#pragma once

#include <filesystem>

namespace zantaro::platform {

// $XDG_RUNTIME_DIR when it names an absolute folder; otherwise the
// application's private data folder (created, mode 0700).
std::filesystem::path runtimeFolder();

// The lock file of the running application: "zantaro.lock" in the runtime folder.
std::filesystem::path instanceLockPath();

class InstanceLock {
public:
    enum class State {
        acquired,       // this process holds the lock
        heldElsewhere,  // another process holds it: an instance runs
        failed,         // the lock file cannot be opened; nothing is known
    };

    // Tries once, without waiting.
    explicit InstanceLock(const std::filesystem::path& file = instanceLockPath());
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    State state() const { return state_; }

private:
    int fd_ = -1;
    State state_ = State::failed;
};

// True when another process holds the lock (for the login launcher).
bool isInstanceRunning(const std::filesystem::path& file = instanceLockPath());

}  // namespace zantaro::platform
