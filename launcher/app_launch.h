// What the login launcher does: find the application beside itself and
// start it, detached, unless an instance already runs.
#pragma once

#include <filesystem>
#include <string>

namespace zantaro::launcher {

// The application's executable: "zantaro" in the launcher's own folder.
std::filesystem::path applicationBeside(const std::filesystem::path& launcher);

enum class LaunchResult {
    alreadyRunning,  // an instance holds the lock: nothing started
    started,
    failed,  // the application could not be started
};

// Starts `application` in a session of its own, with the launcher's
// environment and no arguments, and does not wait for it; `lockFile` is the
// single-instance lock that a running application holds.
LaunchResult launchIfNotRunning(const std::filesystem::path& application, const std::filesystem::path& lockFile,
                                std::string* error = nullptr);

}  // namespace zantaro::launcher
