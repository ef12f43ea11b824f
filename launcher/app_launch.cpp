/*
 * Starts the application beside the launcher unless the single-instance lock shows one already
 * running. The lock is checked first, then the program is spawned in a session of its own, with
 * the launcher's environment and its own path as the only argument. The launcher never waits for
 * it.
 */
#include "app_launch.h"

#include "instance_lock.h"

#include <spawn.h>

#include <cstring>

extern char** environ;

namespace zantaro::launcher {

std::filesystem::path applicationBeside(const std::filesystem::path& launcher) {
    return launcher.parent_path() / "zantaro";
}

LaunchResult launchIfNotRunning(const std::filesystem::path& application, const std::filesystem::path& lockFile,
                                std::string* error) {
    if (platform::isInstanceRunning(lockFile)) return LaunchResult::alreadyRunning;

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own session: the application outlives the launcher and nothing of
    // the launcher's terminal or process group reaches it.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    const std::string program = application.string();
    char* const arguments[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    // posix_spawn reports failure by its return value rather than errno, so the message is built
    // from that value.
    const int failure = ::posix_spawn(&pid, program.c_str(), nullptr, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    if (failure != 0) {
        if (error) *error = program + ": " + std::strerror(failure);
        return LaunchResult::failed;
    }
    return LaunchResult::started;
}

}  // namespace zantaro::launcher
