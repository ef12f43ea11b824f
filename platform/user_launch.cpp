#include "user_launch.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zantaro::platform {
namespace {

constexpr std::array SessionVariables = {
    "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS",
    "XDG_SESSION_TYPE", "XDG_SESSION_ID", "XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION",
    "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS",
    "LANG", "LANGUAGE", "LC_ALL", "LC_CTYPE", "LC_MESSAGES", "LC_TIME", "LC_NUMERIC", "TZ",
    "QT_QPA_PLATFORM", "QT_SCALE_FACTOR", "QT_AUTO_SCREEN_SCALE_FACTOR"};

struct Account {
    std::string name, home, shell;
    gid_t gid = 0;
};

std::optional<Account> accountOf(uid_t uid) {
    passwd entry {};
    passwd* found = nullptr;
    std::string buffer(16384, '\0');
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
    return Account{entry.pw_name, entry.pw_dir, entry.pw_shell ? entry.pw_shell : "/bin/sh", entry.pw_gid};
}

}  // namespace

std::vector<std::string> sessionEnvironment(pid_t sessionProcess, uid_t uid) {
    std::vector<std::string> environment;
    std::ifstream in("/proc/" + std::to_string(sessionProcess) + "/environ", std::ios::binary);
    const std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (size_t start = 0; start < all.size();) {
        const size_t end = std::min(all.find('\0', start), all.size());
        const std::string_view entry(all.data() + start, end - start);
        const auto equals = entry.find('=');
        if (equals != std::string_view::npos &&
            std::find(SessionVariables.begin(), SessionVariables.end(), entry.substr(0, equals)) !=
                SessionVariables.end())
            environment.emplace_back(entry);
        start = end + 1;
    }
    if (const auto account = accountOf(uid)) {
        environment.push_back("HOME=" + account->home);
        environment.push_back("USER=" + account->name);
        environment.push_back("LOGNAME=" + account->name);
        environment.push_back("SHELL=" + account->shell);
    }
    environment.push_back("PATH=/usr/local/bin:/usr/bin:/bin");
    return environment;
}

Outcome SessionLauncher::launch(const UserLaunch& launch) {
    if (launch.uid == 0) return Outcome::failure("refusing to start a program as root");
    const auto account = accountOf(launch.uid);
    if (!account) return Outcome::failure("no user with uid " + std::to_string(launch.uid));

    // Everything exec needs is built before the fork: after it only
    // async-signal-safe calls are allowed.
    std::vector<std::string> words{launch.program.string()};
    words.insert(words.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<char*> argv, envp;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = launch.environment;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<gid_t> groups(64);
    int groupCount = static_cast<int>(groups.size());
    if (::getgrouplist(account->name.c_str(), account->gid, groups.data(), &groupCount) < 0) {
        groups.resize(static_cast<size_t>(groupCount));
        ::getgrouplist(account->name.c_str(), account->gid, groups.data(), &groupCount);
    }
    groups.resize(static_cast<size_t>(std::max(groupCount, 0)));

    const pid_t child = ::fork();
    if (child < 0) return Outcome::failure("cannot fork");
    if (child == 0) {
        ::setsid();
        if (::fork() != 0) ::_exit(0);
        if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(account->gid) != 0 ||
            ::setuid(launch.uid) != 0 || ::setuid(0) == 0)
            ::_exit(126);
        if (::chdir(account->home.c_str()) != 0 && ::chdir("/") != 0) ::_exit(126);
        ::closefrom(3);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Outcome::success()
                                                         : Outcome::failure("cannot start " + launch.program.string());
}

}  // namespace zantaro::platform
