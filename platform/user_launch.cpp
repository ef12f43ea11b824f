/*
 * Starts a program as an unprivileged user from a root process. launch resolves the account,
 * chooses between handing the program to the user's systemd manager through systemd-run and
 * detaching it itself by a double fork, and builds argv, envp and the group list before forking.
 * The child sets groups, group id and user id, checks root cannot be regained, and execs; any step
 * that fails is written as a StartFailure into a close-on-exec pipe. The parent reads that pipe
 * and then reaps the child, both against one shared deadline. sessionEnvironment builds the
 * environment from another process of the user's session plus account fields.
 */
#include "user_launch.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <csignal>
#include <optional>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zantaro::platform {
namespace {

// The only names sessionEnvironment copies from the session process, matched by whole name, so
// LC_PAPER, for one, is dropped.
constexpr std::array SessionVariables = {
    "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS",
    "XDG_SESSION_TYPE", "XDG_SESSION_ID", "XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION",
    "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS",
    "LANG", "LANGUAGE", "LC_ALL", "LC_CTYPE", "LC_MESSAGES", "LC_TIME", "LC_NUMERIC", "TZ",
    "QT_QPA_PLATFORM", "QT_SCALE_FACTOR", "QT_AUTO_SCREEN_SCALE_FACTOR"};

// The passwd fields are copied into strings because the entry points into a buffer local to
// accountOf.
struct Account {
    std::string name, home, shell;
    gid_t gid = 0;
};

// Where the road from fork to exec stopped, as the child reports it.
enum class StartStep : int { Groups, GroupId, UserId, StillRoot, Folder, Streams, Exec };
// Sent as raw bytes through the pipe by a forked child of the same program, so its layout is the
// same at both ends.
struct StartFailure {
    StartStep step;
    int error;
};

// How long a start may take, to the exec (and, through the user's manager,
// to its answer): the updater serves every user from one thread.
constexpr std::chrono::seconds StartLimit{10};

// The errno text of the failing step; StillRoot ignores it, as its errno is set only so the report
// carries one.
std::string describe(const StartFailure& failure) {
    const std::string reason = std::strerror(failure.error);
    switch (failure.step) {
    case StartStep::Groups: return "cannot take the user's groups: " + reason;
    case StartStep::GroupId: return "cannot take the user's group id: " + reason;
    case StartStep::UserId: return "cannot take the user's id: " + reason;
    case StartStep::StillRoot: return "root could be taken back";
    case StartStep::Folder: return "cannot enter the home folder or /: " + reason;
    case StartStep::Streams: return "cannot put the standard streams on /dev/null: " + reason;
    case StartStep::Exec: return "exec failed: " + reason;
    }
    return reason;
}

// The child's report: 0 bytes once exec closed the pipe, a whole failure,
// or -1 when neither came in time.
ssize_t readReport(int fd, StartFailure& failure, std::chrono::steady_clock::time_point deadline) {
    // Returns the bytes gathered when the pipe reaches end of file: 0 when exec closed the write
    // end, a partial count that the caller treats like a timeout, or a whole StartFailure.
    auto* bytes = reinterpret_cast<char*>(&failure);
    size_t got = 0;
    while (got < sizeof failure) {
        // The time left is recomputed on each pass, so EINTR retries and partial reads share one
        // deadline; once it has passed, poll gets 0 and only checks without waiting.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd watched{fd, POLLIN, 0};
        const int ready = ::poll(&watched, 1, static_cast<int>(std::max<long>(left.count(), 0)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return -1;
        const ssize_t count = ::read(fd, bytes + got, sizeof failure - got);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return static_cast<ssize_t>(got);
        got += static_cast<size_t>(count);
    }
    return static_cast<ssize_t>(got);
}

// The child's exit status; one that outlives the deadline is killed.
std::optional<int> waitForExit(pid_t child, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        int status = 0;
        // waitpid has no timeout, so it is polled with WNOHANG every 5 ms; on the deadline the
        // child is killed and reaped so no zombie remains, and nullopt tells the caller it did not
        // end in time.
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        if (ended == child) return status;
        if (ended < 0 && errno != EINTR) return std::nullopt;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::optional<Account> accountOf(uid_t uid) {
    passwd entry {};
    passwd* found = nullptr;
    // If the entry needs more than this 16 KiB buffer, getpwuid_r fails and the user counts as
    // absent.
    std::string buffer(16384, '\0');
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
    // A null shell falls back to /bin/sh.
    return Account{entry.pw_name, entry.pw_dir, entry.pw_shell ? entry.pw_shell : "/bin/sh", entry.pw_gid};
}

}  // namespace

std::vector<std::string> sessionEnvironment(pid_t sessionProcess, uid_t uid) {
    std::vector<std::string> environment;
    // A missing or unreadable environ file reads as empty, leaving only the account entries and
    // PATH.
    std::ifstream in("/proc/" + std::to_string(sessionProcess) + "/environ", std::ios::binary);
    const std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (size_t start = 0; start < all.size();) {
        // min turns npos into the end, so a last entry without its NUL is still taken: "A=1\0B=2"
        // gives "A=1", then "B=2".
        const size_t end = std::min(all.find('\0', start), all.size());
        const std::string_view entry(all.data() + start, end - start);
        const auto equals = entry.find('=');
        // Entries without '=' are skipped, and a listed name that appears twice is kept twice.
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

bool userManagerListens(uid_t uid, const std::string& runtimeFolder) {
    struct stat socket {};
    return ::lstat((runtimeFolder + "/systemd/private").c_str(), &socket) == 0 && S_ISSOCK(socket.st_mode) &&
           socket.st_uid == uid;
}

SessionLauncher::SessionLauncher(SessionLauncherParts parts) : parts_(std::move(parts)) {}

Expected<void, std::string> SessionLauncher::launch(const UserLaunch& launch) {
    // uid 0 is refused before anything else is looked at.
    if (launch.uid == 0) return Unexpected{"refusing to start a program as root"};
    const auto account = accountOf(launch.uid);
    if (!account) return Unexpected{"no user with uid " + std::to_string(launch.uid)};

    // Through the user's own service manager where one runs: the program is
    // then its child, in the user's cgroup and journal, nothing of ours.
    // Otherwise a child of nobody here, in a session of its own.
    std::string runtimeFolder = "/run/user/" + std::to_string(launch.uid);
    // A runtime folder in the given environment overrides /run/user/<uid>; substr(16) skips the 16
    // characters of "XDG_RUNTIME_DIR=", and the last such entry wins.
    for (const auto& entry : launch.environment)
        if (entry.rfind("XDG_RUNTIME_DIR=", 0) == 0) runtimeFolder = entry.substr(16);
    // The manager is used only when a probe is set, it reports the manager running, and
    // systemd-run is executable; otherwise the program is double-forked.
    const bool viaManager = parts_.userManagerRuns && parts_.userManagerRuns(launch.uid, runtimeFolder) &&
                            ::access(parts_.systemdRun.c_str(), X_OK) == 0;
    std::vector<std::string> words;
    std::vector<std::string> environment;
    if (viaManager) {
        words = {parts_.systemdRun.string(), "--user", "--quiet", "--collect",
                 // The start succeeds only once the program's exec has.
                 "--property=Type=exec", "--property=WorkingDirectory=-~",
                 "--description=" + launch.program.filename().string() + " started again after an update"};
        // The user's environment reaches the program through --setenv; systemd-run itself gets
        // only the runtime folder and a short PATH.
        for (const auto& entry : launch.environment) words.push_back("--setenv=" + entry);
        words.push_back("--");
        environment = {"XDG_RUNTIME_DIR=" + runtimeFolder, "PATH=/usr/bin:/bin"};
    } else {
        environment = launch.environment;
    }
    words.push_back(launch.program.string());
    words.insert(words.end(), launch.arguments.begin(), launch.arguments.end());

    // Everything exec needs is built before the fork: after it only
    // async-signal-safe calls are allowed.
    std::vector<char*> argv, envp;
    // These pointers stay valid only while words and environment are not changed again; argv[0] is
    // the full path execve runs.
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    // When 64 slots are too few, getgrouplist returns -1 and sets groupCount to the number needed,
    // so a second call fills the resized vector; the resize after clamps a negative count to no
    // groups.
    std::vector<gid_t> groups(64);
    int groupCount = static_cast<int>(groups.size());
    if (::getgrouplist(account->name.c_str(), account->gid, groups.data(), &groupCount) < 0) {
        groups.resize(static_cast<size_t>(groupCount));
        ::getgrouplist(account->name.c_str(), account->gid, groups.data(), &groupCount);
    }
    groups.resize(static_cast<size_t>(std::max(groupCount, 0)));

    // The child tells what failed through this pipe; a successful exec
    // closes it empty. Its standard streams are /dev/null, never ours.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return Unexpected{std::string("cannot make a pipe: ") + std::strerror(errno)};
    // Opened before the fork so the child only has to dup2 it; if it cannot be opened, no fork
    // happens.
    const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t child = nothing < 0 ? -1 : ::fork();
    if (child < 0) {
        for (const int fd : {report[0], report[1], nothing})
            if (fd >= 0) ::close(fd);
        return Unexpected{"cannot fork"};
    }
    if (child == 0) {
        ::setsid();
        // Without the manager the first child forks again and exits 0 at once, so the parent reaps
        // it promptly while the grandchild runs on with the pipe; with the manager the child
        // itself becomes systemd-run, whose exit status is the manager's answer.
        if (!viaManager && ::fork() != 0) ::_exit(0);
        // Reports errno as the failing call left it, then _exit skips exit handlers and stdio
        // buffers copied by the fork.
        const auto fail = [&](StartStep step) {
            const StartFailure failure{step, errno};
            [[maybe_unused]] const auto ignored = ::write(report[1], &failure, sizeof failure);
            ::_exit(126);
        };
        // Groups and group id must change while still root: after setuid the process can no longer
        // change them.
        if (::setgroups(groups.size(), groups.data()) != 0) fail(StartStep::Groups);
        if (::setgid(account->gid) != 0) fail(StartStep::GroupId);
        if (::setuid(launch.uid) != 0) fail(StartStep::UserId);
        // Taking uid 0 back must fail once the ids are dropped; if it succeeds the start is
        // aborted.
        if (::setuid(0) == 0) {
            errno = EPERM;
            fail(StartStep::StillRoot);
        }
        // The home folder first, then / when it cannot be entered.
        if (::chdir(account->home.c_str()) != 0 && ::chdir("/") != 0) fail(StartStep::Folder);
        // After the streams go to /dev/null, every descriptor from 3 up except the report pipe is
        // closed; the pipe closes itself at exec through O_CLOEXEC.
        for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
            if (::dup2(nothing, stream) < 0) fail(StartStep::Streams);
        ::close_range(3, static_cast<unsigned>(report[1]) - 1, 0);
        ::close_range(static_cast<unsigned>(report[1]) + 1, ~0U, 0);
        ::execve(argv[0], argv.data(), envp.data());
        // Reached only when execve returned.
        fail(StartStep::Exec);
    }
    ::close(report[1]);
    ::close(nothing);
    const std::string what = "cannot start " + launch.program.string() + " as " + account->name + ": ";
    StartFailure failure{};
    const auto deadline = std::chrono::steady_clock::now() + StartLimit;
    // The report is read before waiting, and both share the deadline, so the whole start takes at
    // most StartLimit.
    const ssize_t got = readReport(report[0], failure, deadline);
    ::close(report[0]);
    const auto status = waitForExit(child, deadline);
    // A whole failure report wins over the exit status.
    if (got == static_cast<ssize_t>(sizeof failure)) return Unexpected{what + describe(failure)};
    // A partial report, a child killed at the deadline or a failed waitpid all read as not started
    // in time.
    if (got != 0 || !status) return Unexpected{what + "it did not start in time"};
    // With the manager this is systemd-run's status; without it, the first child's.
    if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
        return Unexpected{what + (viaManager ? "the user's service manager refused it (" +
                                                   parts_.systemdRun.filename().string() + " status " +
                                                   std::to_string(WEXITSTATUS(*status)) + ")"
                                             : std::string("its first child failed"))};
    return {};
}

}  // namespace zantaro::platform
