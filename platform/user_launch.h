// Starting a program as another (unprivileged) user from a root process:
// the user's groups, ids, home folder and session environment, never root.
#pragma once

#include "outcome.h"

#include <filesystem>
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
    virtual Outcome launch(const UserLaunch& launch) = 0;
};

// Forks twice so the program is nobody's child here, drops to the user
// (initgroups, setgid, setuid, checked) and runs it from the user's home.
// Refuses uid 0 and users that do not exist. Succeeds only once the
// program's exec has happened; a step that failed on the way (the ids, the
// folder, the exec itself) comes back as the failure's reason.
class SessionLauncher : public UserLauncher {
public:
    Outcome launch(const UserLaunch& launch) override;
};

// The environment a program started for `uid` gets: the session variables
// (display, Wayland, D-Bus, runtime folder, locale, desktop) taken from a
// process of that user's session, and HOME, USER, LOGNAME, SHELL and PATH
// from the user's account. Nothing else passes, loader variables least of all.
std::vector<std::string> sessionEnvironment(pid_t sessionProcess, uid_t uid);

}  // namespace zantaro::platform
