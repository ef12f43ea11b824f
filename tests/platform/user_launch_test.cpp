/*
 * Tests the launcher that starts a program as another account. It refuses root, builds a session
 * environment from another process's environment and the account's passwd entry, and reports a
 * failed start with the failing step and the system's reason. It detaches the started program from
 * itself, and hands the start to systemd-run when the user's service manager is found listening on
 * its private socket. Tests needing a second account create one through useradd, which takes root;
 * elsewhere they skip or check the one failure a non-root launcher can show.
 */
#include "user_launch.h"

#include "support/temp_dir.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zantaro::platform {
namespace {

using test::TempDir;

TEST(UserLaunch, RootIsNeverTheUser) {
    SessionLauncher launcher;
    // Uid 0 is refused with this exact message; a uid as large as 4000000000 also yields no
    // launch, whatever its message.
    EXPECT_EQ(launcher.launch({0, "/bin/true", {}, {}}).error(), "refusing to start a program as root");
    EXPECT_FALSE(launcher.launch({4000000000u, "/bin/true", {}, {}}));
}

// The environment is read from another process, one whose own environment
// carries loader variables and other noise beside the session's.
TEST(UserLaunch, TheSessionEnvironmentKeepsSessionVariablesOnly) {
    // Loader variables, a test-runner variable, and a HOME and PATH differing from the account's
    // sit beside the two session variables, so the expected list shows which are dropped and which
    // replaced.
    std::vector<std::string> given{"LD_PRELOAD=/nonexistent/libpreload.so", "LD_LIBRARY_PATH=/tmp/evil",
                                   "DISPLAY=:42", "XDG_RUNTIME_DIR=/run/user/4242", "GTEST_FILTER=*",
                                   "HOME=/elsewhere", "PATH=/tmp/evil:/usr/bin"};
    std::vector<char*> envp;
    for (auto& entry : given) envp.push_back(entry.data());
    envp.push_back(nullptr);
    char sleepPath[] = "/bin/sleep";
    char seconds[] = "30";
    char* argv[] = {sleepPath, seconds, nullptr};
    // The child execs sleep with only these variables; _exit(127) on a failed exec keeps the child
    // from running the rest of the test.
    const pid_t child = ::fork();
    if (child == 0) {
        ::execve(argv[0], argv, envp.data());
        ::_exit(127);
    }
    ASSERT_GT(child, 0);
    // Once exec has happened, /proc shows the new program's environment.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Until DISPLAY=:42 shows, the child may still carry the test's own environment, so reading
    // earlier would check the wrong one; polls every 10 milliseconds for at most 30 seconds.
    while (TempDir::read("/proc/" + std::to_string(child) + "/environ").find("DISPLAY=:42") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The child is killed and reaped right after the read, before any assertion can return early
    // and leave it running.
    auto environment = sessionEnvironment(child, ::getuid());
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);

    const passwd* account = ::getpwuid(::getuid());
    ASSERT_NE(account, nullptr);
    // Only DISPLAY and XDG_RUNTIME_DIR survive from the process; HOME, USER, LOGNAME and SHELL
    // come from the passwd entry, SHELL falling back to /bin/sh, and PATH is a fixed list.
    std::vector<std::string> expected{"DISPLAY=:42",
                                      "XDG_RUNTIME_DIR=/run/user/4242",
                                      std::string("HOME=") + account->pw_dir,
                                      std::string("USER=") + account->pw_name,
                                      std::string("LOGNAME=") + account->pw_name,
                                      std::string("SHELL=") + (account->pw_shell ? account->pw_shell : "/bin/sh"),
                                      "PATH=/usr/local/bin:/usr/bin:/bin"};
    // Both sides are sorted because only the set of variables is checked, not their order.
    std::sort(environment.begin(), environment.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(environment, expected);
}

// A throwaway account for the test's life, made only where root can.
class ThrowawayUser {
public:
    // Leaves no name and uid 0 unless the process is root and useradd is executable; uid 0 then
    // stands for no user, which the tests check before using it.
    ThrowawayUser() {
        if (::geteuid() != 0 || ::access("/usr/sbin/useradd", X_OK) != 0) return;
        name_ = "zantarot" + std::to_string(::getpid() % 100000);
        if (std::system(("/usr/sbin/useradd --system --no-create-home --shell /usr/sbin/nologin " + name_ +
                         " >/dev/null 2>&1").c_str()) != 0) {
            // Clearing the name on failure keeps the destructor from deleting an account this
            // object did not create.
            name_.clear();
            return;
        }
        // If the lookup fails after useradd succeeded, uid_ stays 0 and the tests skip, but name_
        // is still set so the account is still deleted.
        if (const passwd* entry = ::getpwnam(name_.c_str())) uid_ = entry->pw_uid;
    }
    ~ThrowawayUser() {
        // The status of userdel is discarded; a destructor has no way to report it.
        if (!name_.empty()) [[maybe_unused]] int ignored = std::system(("/usr/sbin/userdel " + name_ + " >/dev/null 2>&1").c_str());
    }
    uid_t uid() const { return uid_; }

private:
    std::string name_;
    uid_t uid_ = 0;
};

// A throwaway user and a folder of theirs ("shared") in a temporary folder
// they can reach.
class UserLaunchAsAnotherUser : public ::testing::Test {
protected:
    void SetUp() override {
        if (user.uid() == 0) GTEST_SKIP() << "needs root and useradd to make a throwaway user";
        // The shared folder is 0700 and owned by the user so the launched program can write its
        // marker there; the temporary folder is opened to 0755 so the user can reach into it.
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(::chown(folder.c_str(), user.uid(), 0), 0);
        ::chmod(temp.path().c_str(), 0755);
    }

    ThrowawayUser user;
    TempDir temp;
    // Initialised from temp, which works only because temp is declared before this member.
    const std::string folder = temp.file("shared");
};

// Reads a file the launched program writes, within a bounded wait.
std::string awaitMarker(const std::string& marker) {
    // Returns empty if the file is still empty after 30 seconds of 20 millisecond polls, which
    // callers turn into a failed assertion.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (TempDir::read(marker).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return TempDir::read(marker);
}

TEST_F(UserLaunchAsAnotherUser, TheProgramRunsAsTheUserWithItsEnvironment) {
    const std::string marker = folder + "/marker";

    SessionLauncher launcher;
    // sh takes the script after -c, then sh as $0 and the marker path as $1; the script writes
    // uid, gid, all group ids and the variable given in the environment list.
    ASSERT_TRUE(launcher.launch({user.uid(),
                                 "/bin/sh",
                                 {"-c", "echo \"$(id -u) $(id -g) $(id -G) $ZANTARO_MARK\" > \"$1\"", "sh", marker},
                                 {"ZANTARO_MARK=session"}}));
    const std::string content = awaitMarker(marker);
    ASSERT_FALSE(content.empty()) << "the program never wrote its marker";
    const passwd* entry = ::getpwuid(user.uid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(content.substr(0, content.find(' ')), std::to_string(user.uid()));
    EXPECT_EQ(content.find(" 0 "), std::string::npos) << content;  // no root group left
    EXPECT_NE(content.find("session"), std::string::npos);
}

// A start that fails between the fork and the program is no success: the
// step and the system's reason come back.
TEST(UserLaunch, AProgramThatCannotStartIsReportedWithItsReason) {
    ThrowawayUser user;
    TempDir temp;
    TempDir::write(temp.file("not-executable"), "#!/bin/sh\n");
    TempDir::write(temp.file("bad-interpreter"), "#!/nonexistent/interpreter\n");
    ::chmod(temp.file("bad-interpreter").c_str(), 0755);
    ::chmod(temp.path().c_str(), 0755);
    SessionLauncher launcher;
    if (user.uid() == 0) {
        // Root without useradd cannot make the user, so only a non-root run reaches the check
        // below.
        if (::geteuid() == 0) GTEST_SKIP() << "needs useradd to make a throwaway user";
        // Without root the ids cannot change: that step is the one reported.
        const auto launched = launcher.launch({::getuid(), "/bin/true", {}, {}});
        ASSERT_FALSE(launched);
        EXPECT_NE(launched.error().find("cannot take the user's groups: Operation not permitted"), std::string::npos)
            << launched.error();
        return;
    }
    const passwd* account = ::getpwuid(user.uid());
    ASSERT_NE(account, nullptr);
    // A missing file gives ENOENT, a file without execute permission EACCES, and a script whose
    // interpreter line names a missing program ENOENT as well.
    const std::pair<std::string, std::string> cases[] = {
        {temp.file("missing"), "exec failed: No such file or directory"},
        {temp.file("not-executable"), "exec failed: Permission denied"},
        {temp.file("bad-interpreter"), "exec failed: No such file or directory"},
    };
    for (const auto& [program, reason] : cases) {
        const auto launched = launcher.launch({user.uid(), program, {}, {}});
        EXPECT_EQ(launched.error(), "cannot start " + program + " as " + account->pw_name + ": " + reason);
    }
}

// Field `index` (1-based) of /proc/PID/stat, past the command's parentheses.
std::string statField(pid_t pid, int index) {
    // The command name sits in parentheses and may itself hold spaces or parentheses, so parsing
    // starts two characters past the last ')', at field 3.
    const std::string stat = TempDir::read("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    // Each turn reads one field, so the loop ends holding field index; for index 4 it reads field
    // 3 then field 4.
    for (int i = 3; i <= index && fields >> field; ++i) {}
    return field;
}

// Nothing of the launcher reaches the program: not a descriptor (one left
// open without close-on-exec included), not its output, not its session,
// and the program is not its child.
TEST_F(UserLaunchAsAnotherUser, TheProgramIsDetachedFromTheLauncher) {
    const std::string marker = folder + "/pid";
    // Opened without O_CLOEXEC and closed only after launch returns, so it is open while the
    // launcher runs.
    const int leaked = ::open("/dev/zero", O_RDONLY);
    ASSERT_GE(leaked, 0);

    // The check answers false for every user and the tool path does not exist, so systemd-run
    // takes no part in this start.
    SessionLauncher launcher({"/nonexistent/systemd-run", [](uid_t, const std::string&) { return false; }});
    // The script writes its own pid and then execs sleep, so the pid written is that of the
    // long-lived program.
    const auto launched =
        launcher.launch({user.uid(), "/bin/sh", {"-c", "echo $$ >\"$1\"; exec sleep 30", "sh", marker}, {}});
    ::close(leaked);
    ASSERT_TRUE(launched) << launched.error();
    const std::string pidText = awaitMarker(marker);
    ASSERT_FALSE(pidText.empty()) << "the program never wrote its pid";
    const pid_t pid = std::stoi(pidText);
    // Once `exec sleep` has happened the program's descriptors are its own,
    // but the loader briefly holds the libraries it maps: a leak is a
    // descriptor that stays.
    const auto descriptorsOf = [pid] {
        std::vector<std::string> descriptors;
        std::error_code error;
        // The error_code overloads keep a vanished process or unreadable link from throwing: the
        // listing comes back short or with an empty target instead.
        for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
            descriptors.push_back(entry.path().filename().string() + " " +
                                  std::filesystem::read_symlink(entry.path(), error).string());
        }
        std::sort(descriptors.begin(), descriptors.end());
        return descriptors;
    };
    const std::vector<std::string> standardStreamsOnly{"0 /dev/null", "1 /dev/null", "2 /dev/null"};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::vector<std::string> descriptors = descriptorsOf();
    while (descriptors != standardStreamsOnly && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        descriptors = descriptorsOf();
    }
    EXPECT_EQ(descriptors, standardStreamsOnly);
    EXPECT_NE(statField(pid, 4), std::to_string(::getpid()));         // parent
    EXPECT_NE(statField(pid, 6), std::to_string(::getsid(0)));        // session
    EXPECT_NE(statField(pid, 5), std::to_string(::getpgid(0)));       // process group
    ::kill(pid, SIGKILL);
}

// Where the user's service manager runs, it starts the program: systemd-run
// gets the program, its arguments and environment, and its answer counts.
TEST_F(UserLaunchAsAnotherUser, TheUsersServiceManagerStartsTheProgramWhereItRuns) {
    const std::string record = folder + "/record";
    // A stand-in for systemd-run: records its words and environment, then
    // answers with the status the test chose.
    for (const int status : {0, 3}) {
        // Each pass writes its own fake tool named after the status it exits with, so the refused
        // pass can find that name in the error.
        const std::string tool = temp.file("systemd-run-" + std::to_string(status));
        TempDir::write(tool, "#!/bin/sh\n{ printf '%s\\n' \"$@\"; echo \"runtime $XDG_RUNTIME_DIR\"; } >" + record +
                                 "\nexit " + std::to_string(status) + "\n");
        ::chmod(tool.c_str(), 0755);
        std::string askedFolder;
        // The check records the runtime folder and uid it is asked about and answers true, so the
        // launcher goes through the fake tool.
        SessionLauncher launcher({tool, [&](uid_t uid, const std::string& runtime) {
                                      askedFolder = runtime + " " + std::to_string(uid);
                                      return true;
                                  }});
        const auto launched = launcher.launch({user.uid(), "/opt/zantaro/bin/zantaro", {"/opt/zantaro"},
                                               {"DISPLAY=:5", "XDG_RUNTIME_DIR=/run/user/77"}});
        EXPECT_EQ(askedFolder, "/run/user/77 " + std::to_string(user.uid()));
        // Expected: fixed options, each session variable as --setenv, the -- separator, the
        // program and its arguments, then XDG_RUNTIME_DIR from the environment list as seen by the
        // tool itself.
        EXPECT_EQ(TempDir::read(record),
                  "--user\n--quiet\n--collect\n--property=Type=exec\n--property=WorkingDirectory=-~\n"
                  "--description=zantaro started again after an update\n--setenv=DISPLAY=:5\n"
                  "--setenv=XDG_RUNTIME_DIR=/run/user/77\n--\n/opt/zantaro/bin/zantaro\n/opt/zantaro\n"
                  "runtime /run/user/77\n");
        if (status == 0) {
            EXPECT_TRUE(launched) << launched.error();
        } else {
            // A nonzero exit of the tool is a failed launch whose message names the tool's file
            // name and its status.
            EXPECT_NE(launched.error().find("the user's service manager refused it (systemd-run-3 status 3)"),
                      std::string::npos)
                << launched.error();
        }
    }
}

TEST(UserLaunch, TheUsersManagerIsFoundByItsOwnSocket) {
    TempDir temp;
    std::filesystem::create_directories(temp.path() / "systemd");
    // With the systemd folder present but no private socket in it, the manager is not found.
    EXPECT_FALSE(userManagerListens(::getuid(), temp.path().string()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (temp.path() / "systemd/private").string();
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    // bind alone creates the socket file, owned by this process's uid; no listen is needed for it
    // to be found.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_TRUE(userManagerListens(::getuid(), temp.path().string()));
    EXPECT_FALSE(userManagerListens(::getuid() + 1, temp.path().string()));  // another user's socket
    ::close(fd);
}

}  // namespace
}  // namespace zantaro::platform
