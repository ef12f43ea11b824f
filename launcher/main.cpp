// zantaro-launcher: started by the desktop session at log-in (the login
// item's autostart entry). Starts the application unless it already runs,
// then exits; it never waits for the application.
#include "app_launch.h"
#include "instance_lock.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

int main() {
    std::error_code failure;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", failure);
    if (failure) {
        std::fprintf(stderr, "zantaro-launcher: cannot find its own folder: %s\n", failure.message().c_str());
        return 1;
    }
    std::string error;
    const auto application = zantaro::launcher::applicationBeside(self);
    const auto result =
        zantaro::launcher::launchIfNotRunning(application, zantaro::platform::instanceLockPath(), &error);
    if (result == zantaro::launcher::LaunchResult::failed) {
        std::fprintf(stderr, "zantaro-launcher: could not start %s\n", error.c_str());
        return 1;
    }
    return 0;
}
