// Starting a program as another (unprivileged) user from a root process:
// the user's groups, ids, home folder and session environment, never root.
#pragma once

#include "zantaro/expected.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace zantaro::platform {

struct UserLaunch {
    uid_t uid = 0;
    std::filesystem::path program;
    std::vector<std::string> arguments;    // after the program's own name
    std::vector<std::string> environment;  // "NAME=value" entries
};

class UserLauncher {
public:
    virtual ~UserLauncher() = default;
    virtual Expected<void, std::string> launch(const UserLaunch& launch) = 0;
};

// Whether the user's systemd manager runs: its private socket, owned by the
// user, in the user's runtime folder.
bool userManagerListens(uid_t uid, const std::string& runtimeFolder);

struct SessionLauncherParts {
    std::filesystem::path systemdRun = "/usr/bin/systemd-run";
    std::function<bool(uid_t uid, const std::string& runtimeFolder)> userManagerRuns = userManagerListens;
};

// Starts the program as the user (initgroups, setgid, setuid, checked),
// from the user's home, detached from this process: standard streams on
// /dev/null, no other descriptor, a session of its own. Where the user's
// systemd manager runs, the program is started by it (systemd-run --user),
// so it lives in the user's cgroup and journal, outside this service;
// elsewhere it is forked twice so it is nobody's child here. Refuses uid 0
// and users that do not exist. Succeeds only once the program's exec has
// happened; a step that failed on the way (the ids, the folder, the exec
// itself, the manager's answer) comes back as the failure's reason.
class SessionLauncher : public UserLauncher {
public:
    SessionLauncher() = default;
    explicit SessionLauncher(SessionLauncherParts parts);
    Expected<void, std::string> launch(const UserLaunch& launch) override;

private:
    SessionLauncherParts parts_;
};

// The environment a program started for `uid` gets: the session variables
// (display, Wayland, D-Bus, runtime folder, locale, desktop) taken from a
// process of that user's session, and HOME, USER, LOGNAME, SHELL and PATH
// from the user's account. Nothing else passes, loader variables least of all.
std::vector<std::string> sessionEnvironment(pid_t sessionProcess, uid_t uid);

}  // namespace zantaro::platform
