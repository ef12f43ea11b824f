// An install end to end through the updater's Helper run in this process,
// on a real socket, with a real requester (the test client from the signed
// installed folder) and a launcher that records instead of starting.
#include "updater_fixture.h"

#include "helper.h"
#include "support/child_process.h"
#include "unix_socket.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <future>
#include <mutex>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zantaro::test {
namespace {

namespace fs = std::filesystem;

class RecordingLauncher : public platform::UserLauncher {
public:
    Expected<void, std::string> launch(const platform::UserLaunch& launch) override {
        std::lock_guard lock(mutex_);
        launches_.push_back(launch);
        return {};
    }
    std::vector<platform::UserLaunch> launches() {
        std::lock_guard lock(mutex_);
        return launches_;
    }

private:
    std::mutex mutex_;
    std::vector<platform::UserLaunch> launches_;
};

class HelperInstallTest : public UpdaterFixture {
protected:
    void TearDown() override {
        if (helper_ && finished_.valid()) {
            helper_->stop();
            finished_.wait_for(std::chrono::seconds(30));
        }
    }

    // Runs the installed application's requester with `how` ("install",
    // "install-and-stay") until it ends; what it printed, or "" with a
    // failure added.
    std::string request(const std::string& how = "install") {
        const std::string output = temp_.file("requester.out");
        ChildProcess requester;
        if (!requester.start((installed_ / "bin/zantaro").string(),
                             {socketPath(), how, source_.string(), installed_.string()}, output)) {
            ADD_FAILURE() << "the requester did not start";
            return {};
        }
        EXPECT_EQ(requester.waitForExit(std::chrono::seconds(30)), 0) << "the requester failed";
        return TempDir::read(output);
    }

    void startHelper(platform::RenameCall rename = platform::systemRename,
                     const std::function<void(updater::UpdaterConfig&)>& adjust = {}) {
        std::string error;
        const int fd = platform::listenUnixSocket(socketPath(), 0666, error);
        ASSERT_GE(fd, 0) << error;
        updater::UpdaterConfig config{
            installed_, {::getuid()}, throwawayKeyPair().publicKeyHex, std::chrono::seconds(30)};
        if (adjust) adjust(config);
        updater::HelperTimings timings{std::chrono::seconds(3), std::chrono::milliseconds(200),
                                       std::chrono::milliseconds(50)};
        helper_ = std::make_unique<updater::Helper>(fd, config,
                                                    updater::HelperParts{launcher, std::move(rename),
                                                                         [this](std::string_view line) {
                                                                             std::lock_guard lock(logMutex_);
                                                                             log_ += std::string(line) + "\n";
                                                                         },
                                                                         timings, sourceChecked_, limits_});
        finished_ = std::async(std::launch::async, [this] { return helper_->run(); });
    }

    std::string log() {
        std::lock_guard lock(logMutex_);
        return log_;
    }

    bool helperEnded(std::chrono::seconds limit = std::chrono::seconds(30)) {
        return finished_.wait_for(limit) == std::future_status::ready;
    }

    bool noStagingLeft() const {
        for (const auto& entry : fs::directory_iterator(temp_.path()))
            if (entry.path().filename().string().find(".staging") != std::string::npos) return false;
        return true;
    }

    RecordingLauncher launcher_;
    platform::UserLauncher* launcher = &launcher_;  // the one the helper starts with
    std::function<void()> sourceChecked_;
    updater::PeerLimits limits_;
    std::mutex logMutex_;
    std::string log_;
    std::unique_ptr<updater::Helper> helper_;
    std::future<int> finished_;
};

TEST_F(HelperInstallTest, TheRequesterQuitsAndTheNewFolderTakesThePlaceOfTheOld) {
    // Left by a download under another owner; the installed copy is the
    // updater's (root's) own.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown((source_ / "share/zantaro/version.txt").c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chown((source_ / "bin").c_str(), 65534, 65534), 0);
    }
    startHelper();

    EXPECT_EQ(request(), "needExitApp\n");
    // The swap waits for its delay after the requester has gone.
    EXPECT_EQ(versionOf(installed_), "old");

    ASSERT_TRUE(helperEnded()) << log();
    EXPECT_EQ(finished_.get(), 0);
    EXPECT_EQ(versionOf(installed_), "new");
    EXPECT_TRUE(platform::verifyFolder(installed_, throwawayKeyPair().publicKeyHex));
    for (const auto& entry : fs::recursive_directory_iterator(installed_)) {
        struct stat info {};
        ASSERT_EQ(::lstat(entry.path().c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, ::geteuid()) << entry.path();
        EXPECT_EQ(info.st_mode & (S_ISUID | S_ISGID | S_IWGRP | S_IWOTH), 0u) << entry.path();
    }
    EXPECT_TRUE(noStagingLeft());
    EXPECT_EQ(versionOf(source_), "new");

    const auto launches = launcher_.launches();
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].uid, ::getuid());
    EXPECT_EQ(launches[0].program, installed_ / "bin/zantaro");
    EXPECT_EQ(launches[0].arguments, std::vector<std::string>{installed_.string()});

    const std::string lines = log();
    size_t at = 0;
    for (const char* line : {"[OSLOG]  app installToPath 11", "[OSLOG]  app wait exit app", "[OSLOG] do install",
                             "[OSLOG] launch", "[OSLOG] done"}) {
        at = lines.find(line, at);
        EXPECT_NE(at, std::string::npos) << line << "\n" << lines;
    }
}

TEST_F(HelperInstallTest, AFailureInTheMiddleOfTheSwapLeavesTheOldFolderAndIsReported) {
    // A file system without the exchanging rename, whose second rename fails:
    // the installed folder has already stepped aside when the failure comes.
    const auto calls = std::make_shared<std::atomic<int>>(0);
    startHelper([calls](const fs::path& from, const fs::path& to, unsigned flags) {
        switch (++*calls) {
            case 1:
                return EINVAL;
            case 3:
                return EIO;
            default:
                return platform::systemRename(from, to, flags);
        }
    });
    // A second application of the same user stays connected and hears of it.
    const std::string listenerOutput = temp_.file("listener.out");
    ChildProcess listener;
    ASSERT_TRUE(listener.start((source_ / "bin/zantaro").string(), {socketPath(), "listen"}, listenerOutput));
    ASSERT_TRUE(eventually([&] { return contains(listenerOutput, "connected"); }));

    request();

    ASSERT_TRUE(eventually([&] { return contains(listenerOutput, "message ERROR WRITE_FAILED"); }))
        << log() << TempDir::read(listenerOutput);
    EXPECT_EQ(*calls, 4);  // the exchange, aside, the failing move, the way back
    EXPECT_EQ(versionOf(installed_), "old");
    EXPECT_TRUE(platform::verifyFolder(installed_, throwawayKeyPair().publicKeyHex));
    EXPECT_TRUE(noStagingLeft());
    EXPECT_NE(log().find("[OSLOG] err cannot move the new folder to " + installed_.string()), std::string::npos);
    // The requester quit for the install: its user gets the old application back.
    ASSERT_TRUE(eventually([&] { return !launcher_.launches().empty(); })) << log();
    const auto launches = launcher_.launches();
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].uid, ::getuid());
    EXPECT_EQ(launches[0].program, installed_ / "bin/zantaro");
    EXPECT_EQ(launches[0].arguments, std::vector<std::string>{installed_.string()});
    EXPECT_NE(log().find("[OSLOG] starting the installed application again for uid " + std::to_string(::getuid()) +
                         ": cannot move the new folder to " + installed_.string()),
              std::string::npos)
        << log();
    // The updater goes on serving.
    EXPECT_FALSE(helperEnded(std::chrono::seconds(0)));
}

// The user's own copy started again holds the install back, and the reason
// names it alone: another account's copy running beside it (when the test
// can start one) is none of the cause.
TEST_F(HelperInstallTest, AnApplicationStartedAgainMeanwhileCancelsTheInstall) {
    const auto second = secondAccount();
    startHelper();
    ChildProcess aside;
    if (second) {
        ASSERT_TRUE(aside.start((installed_ / "bin/zantaro").string(),
                                {socketPath(), "run", (installed_ / "share/zantaro/version.txt").string()},
                                temp_.file("aside.out"), *second));
        ASSERT_TRUE(eventually([&] { return contains(temp_.file("aside.out"), "running"); }));
    }
    request();
    // A new instance of the installed application, connected and waiting.
    ChildProcess again;
    ASSERT_TRUE(again.start((installed_ / "bin/zantaro").string(), {socketPath(), "listen"}, temp_.file("again.out")));
    ASSERT_TRUE(eventually([&] { return contains(temp_.file("again.out"), "message ERROR APP_RUNNING"); })) << log();
    EXPECT_EQ(versionOf(installed_), "old");
    EXPECT_TRUE(noStagingLeft());
    EXPECT_TRUE(launcher_.launches().empty());
    EXPECT_NE(
        log().find("[OSLOG] err the application was started again by its user (pid " + std::to_string(again.pid()) +
                   " of uid " + std::to_string(::getuid()) + "); the install is dropped\n"),
        std::string::npos)
        << log();
}

// Another account runs the installed application (its own copy, which this
// user cannot make quit): the user's install goes through beside it, as a
// package manager's upgrade does, whichever way the folders are swapped, and
// that copy runs on from the files it has open, the old ones.
TEST_F(HelperInstallTest, AnotherAccountRunningTheInstalledApplicationHoldsNoInstallBack) {
    const auto second = secondAccount();
    if (!second) GTEST_SKIP() << "the second account's copy needs root to be started as nobody";
    struct Case {
        const char* name;
        platform::RenameCall rename;
    };
    const Case cases[] = {
        {"one exchanging rename", platform::systemRename},
        {"a pair of renames, on a file system without the exchange",
         [](const fs::path& from, const fs::path& to, unsigned flags) {
             return flags == RENAME_EXCHANGE ? EINVAL : platform::systemRename(from, to, flags);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t launchesBefore = launcher_.launches().size();
        if (launchesBefore > 0) {
            // The row before installed "new" and ended its updater.
            fs::remove_all(installed_);
            makeSignedApp(installed_, "old");
            fs::remove(socketPath());
            std::lock_guard lock(logMutex_);
            log_.clear();
        }
        startHelper(c.rename);
        const std::string asideOutput = temp_.file("aside.out");
        ChildProcess aside;
        ASSERT_TRUE(aside.start((installed_ / "bin/zantaro").string(),
                                {socketPath(), "run", (installed_ / "share/zantaro/version.txt").string()}, asideOutput,
                                *second));
        ASSERT_TRUE(eventually([&] { return contains(asideOutput, "running"); })) << TempDir::read(asideOutput);

        EXPECT_EQ(request(), "needExitApp\n");

        ASSERT_TRUE(helperEnded()) << log();
        EXPECT_EQ(finished_.get(), 0);
        EXPECT_EQ(versionOf(installed_), "new");
        EXPECT_TRUE(platform::verifyFolder(installed_, throwawayKeyPair().publicKeyHex));
        EXPECT_TRUE(noStagingLeft());
        const auto launches = launcher_.launches();
        ASSERT_EQ(launches.size(), launchesBefore + 1);
        EXPECT_EQ(launches.back().uid, ::getuid());
        EXPECT_NE(
            log().find("[OSLOG] other accounts run the installed application (pid " + std::to_string(aside.pid()) +
                       " of uid " + std::to_string(second->account->uid) + "); they keep the files they have open"),
            std::string::npos)
            << log();
        EXPECT_EQ(log().find("started again"), std::string::npos) << log();

        EXPECT_FALSE(aside.waitForExit(std::chrono::milliseconds(0))) << "the other account's copy ended";
        ASSERT_TRUE(aside.sendLine("go"));
        ASSERT_EQ(aside.waitForExit(std::chrono::seconds(30)), 0);
        EXPECT_EQ(TempDir::read(asideOutput), "running\nread old\n");
    }
}

TEST_F(HelperInstallTest, AnApplicationThatDoesNotQuitInTimeKeepsRunningAndGetsNoSecondOne) {
    startHelper(platform::systemRename,
                [](updater::UpdaterConfig& config) { config.quitWaitLimit = std::chrono::seconds(1); });
    EXPECT_EQ(request("install-and-stay"), "needExitApp\nmessage ERROR TIMEOUT\n");
    EXPECT_EQ(versionOf(installed_), "old");
    EXPECT_TRUE(noStagingLeft());
    EXPECT_TRUE(launcher_.launches().empty());
    EXPECT_NE(log().find("[OSLOG] err the application did not quit in time"), std::string::npos) << log();
    EXPECT_NE(
        log().find("[OSLOG] the application of uid " + std::to_string(::getuid()) + " runs; nothing to start again"),
        std::string::npos)
        << log();
}

TEST_F(HelperInstallTest, ANewerRequestOfTheSameUserTakesTheWaitingOnesPlace) {
    startHelper();
    for (const char* name : {"first", "second"}) {
        const std::string output = temp_.file(std::string(name) + ".out");
        ChildProcess requester;
        ASSERT_TRUE(requester.start((installed_ / "bin/zantaro").string(),
                                    {socketPath(), "install", source_.string(), installed_.string()}, output));
        ASSERT_EQ(requester.waitForExit(std::chrono::seconds(30)), 0);
        EXPECT_EQ(TempDir::read(output), "needExitApp\n") << name;
    }
    ASSERT_TRUE(helperEnded()) << log();
    EXPECT_EQ(versionOf(installed_), "new");
    EXPECT_TRUE(noStagingLeft());
    // The second requester ran when it replaced the first: one start, after the install.
    EXPECT_EQ(launcher_.launches().size(), 1u);
    EXPECT_NE(log().find("[OSLOG] err a newer request took its place"), std::string::npos) << log();
    EXPECT_NE(
        log().find("[OSLOG] the application of uid " + std::to_string(::getuid()) + " runs; nothing to start again"),
        std::string::npos)
        << log();
}

TEST_F(HelperInstallTest, AnotherUsersRequestNeverTakesTheWaitingOnesPlace) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the application as a second user";
    ::chmod(temp_.path().c_str(), 0755);  // the second user reaches the application and the socket
    startHelper(platform::systemRename, [](updater::UpdaterConfig& config) { config.allowedUsers.push_back(65534); });

    ChildProcess first;
    ASSERT_TRUE(first.start((installed_ / "bin/zantaro").string(),
                            {socketPath(), "install", source_.string(), installed_.string()}, temp_.file("first.out")));
    ASSERT_EQ(first.waitForExit(std::chrono::seconds(30)), 0);
    ASSERT_EQ(TempDir::read(temp_.file("first.out")), "needExitApp\n");
    const std::string output = temp_.file("second.out");
    ChildProcess second;
    ASSERT_TRUE(second.start("/usr/bin/setpriv",
                             {"--reuid=65534", "--regid=65534", "--clear-groups", (installed_ / "bin/zantaro").string(),
                              socketPath(), "install", source_.string(), installed_.string()},
                             output));
    ASSERT_EQ(second.waitForExit(std::chrono::seconds(30)), 0);
    EXPECT_EQ(TempDir::read(output), "message ERROR BUSY\n") << log();

    // The first user's install goes on to its end.
    ASSERT_TRUE(helperEnded()) << log();
    EXPECT_EQ(versionOf(installed_), "new");
    const auto launches = launcher_.launches();
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].uid, ::getuid());
    EXPECT_NE(log().find("[OSLOG]  ERROR BUSY the install of uid " + std::to_string(::getuid()) + " waits"),
              std::string::npos)
        << log();
}

TEST_F(HelperInstallTest, ANewApplicationThatCannotStartIsLoggedWithTheReason) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to start the application as another user";
    // A signed folder whose application cannot be executed.
    TempDir::write((source_ / "bin/zantaro").string(), "#!/nonexistent/interpreter\n");
    ::chmod((source_ / "bin/zantaro").c_str(), 0755);
    ASSERT_TRUE(signFolder(source_));
    ::chmod(temp_.path().c_str(), 0755);
    platform::SessionLauncher real;
    launcher = &real;
    startHelper(platform::systemRename, [](updater::UpdaterConfig& config) { config.allowedUsers = {65534}; });

    ChildProcess requester;
    ASSERT_TRUE(
        requester.start("/usr/bin/setpriv",
                        {"--reuid=65534", "--regid=65534", "--clear-groups", (installed_ / "bin/zantaro").string(),
                         socketPath(), "install", source_.string(), installed_.string()},
                        temp_.file("requester.out")));
    ASSERT_EQ(requester.waitForExit(std::chrono::seconds(30)), 0);
    ASSERT_TRUE(helperEnded()) << log();
    const passwd* nobody = ::getpwuid(65534);
    ASSERT_NE(nobody, nullptr);
    EXPECT_NE(log().find("relaunch failed: cannot start " + (installed_ / "bin/zantaro").string() + " as " +
                         nobody->pw_name + ": exec failed: No such file or directory"),
              std::string::npos)
        << log();
}

// Root reads a folder its user still controls: whatever becomes of a listed
// file after the first check, the copy reads no more than the listed size,
// never waits on it, keeps nothing of it and the updater serves on.
TEST_F(HelperInstallTest, ASourceChangedAfterItsFirstCheckIsRefusedByTheCheckOfTheCopy) {
    const fs::path listed = source_ / "share/zantaro/version.txt";  // "new", 3 bytes
    struct Case {
        const char* name;
        std::function<void()> change;
        std::string reason;
    };
    const Case cases[] = {
        {"changed bytes of the same size", [&] { TempDir::write(listed.string(), "bad"); },
         "digest mismatch: share/zantaro/version.txt"},
        {"grown past its listed size", [&] { TempDir::write(listed.string(), std::string(64 << 20, 'x')); },
         "digest mismatch: share/zantaro/version.txt (larger than its listed 3 bytes)"},
        {"a FIFO in its place (nobody writes to it)",
         [&] {
             fs::remove(listed);
             ASSERT_EQ(::mkfifo(listed.c_str(), 0644), 0);
         },
         "special file refused: share/zantaro/version.txt"},
    };
    const Case* current = nullptr;
    sourceChecked_ = [&] { current->change(); };
    startHelper();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(source_);
        makeSignedApp(source_, "new", true, SampleVersionCode + 1);
        current = &c;
        EXPECT_EQ(runClient(installed_ / "bin/zantaro", {"install", source_.string(), installed_.string()}),
                  "message ERROR VERIFY_FAILED\n");
        EXPECT_NE(log().find("[OSLOG] err " + c.reason + "\n"), std::string::npos) << log();
        EXPECT_TRUE(noStagingLeft());
        EXPECT_EQ(versionOf(installed_), "old");
        // Still answering, for this user and every other.
        EXPECT_EQ(runClient(installed_ / "bin/zantaro", {"version"}), "version 1.0.0\n");
    }
    EXPECT_TRUE(launcher_.launches().empty());
}

// A connection that sits without a request is closed once the limit has
// passed; its peer connects again when it has something to ask.
TEST_F(HelperInstallTest, AConnectionWithoutRequestsIsClosedPastTheIdleLimit) {
    limits_.idleLimit = std::chrono::milliseconds(300);
    startHelper();
    const std::string output = temp_.file("idle.out");
    ChildProcess idle;
    ASSERT_TRUE(idle.start((installed_ / "bin/zantaro").string(), {socketPath(), "listen"}, output));
    ASSERT_EQ(idle.waitForExit(std::chrono::seconds(30)), 0) << log();
    EXPECT_EQ(TempDir::read(output), "connected\nclosed\n");
    EXPECT_NE(log().find(": no request for 0.3 s, closed"), std::string::npos) << log();
    EXPECT_EQ(runClient(installed_ / "bin/zantaro", {"version"}), "version 1.0.0\n");
}

// A refused account connecting in a loop leaves the first refusals of an
// interval in full and one count of the rest once it is over.
TEST_F(HelperInstallTest, RefusalsPastTheAllowanceAreCountedInOneLine) {
    limits_.refusalLines = {2, std::chrono::milliseconds(300)};
    startHelper(platform::systemRename, [](updater::UpdaterConfig& config) { config.allowedUsers = {4242}; });
    EXPECT_EQ(runClient(installed_ / "bin/zantaro", {"knock", "20"}), "knocked 20\n");
    ASSERT_TRUE(eventually([&] {
        return log().find("18 more refusals in the last 0.3 s, not logged one by one") != std::string::npos;
    })) << log();
    const auto inFull = [&] {
        const std::string lines = log();
        size_t count = 0;
        for (size_t at = 0; (at = lines.find(": user not allowed\n", at)) != std::string::npos; ++at) ++count;
        return count;
    };
    EXPECT_EQ(inFull(), 2u) << log();
    // The next interval starts with a line in full again.
    EXPECT_EQ(runClient(installed_ / "bin/zantaro", {"version"}), "closed\n");
    EXPECT_TRUE(eventually([&] { return inFull() == 3; })) << log();
}

// The last free connection waits for an account that holds none: one
// account filling every other slot still leaves a second account served.
TEST_F(HelperInstallTest, TheLastFreeConnectionIsKeptForAnotherAccount) {
    const auto second = secondAccount();
    if (!second) GTEST_SKIP() << "the second account's peer needs root to be started as nobody";
    limits_.connectionsPerAccount = 4;
    limits_.connections = 3;
    startHelper(platform::systemRename,
                [&](updater::UpdaterConfig& config) { config.allowedUsers.push_back(second->account->uid); });

    const std::string held = temp_.file("hold.out");
    ChildProcess holder;
    ASSERT_TRUE(holder.start((installed_ / "bin/zantaro").string(), {socketPath(), "hold", "5"}, held));
    ASSERT_TRUE(eventually([&] { return contains(held, "connected 5"); }));

    EXPECT_EQ(runClient(installed_ / "bin/zantaro", {"version"}, *second), "version 1.0.0\n") << log();

    holder.sendLine("go");
    ASSERT_EQ(holder.waitForExit(std::chrono::seconds(30)), 0);
    EXPECT_EQ(TempDir::read(held), "connected 5\nanswered 2 closed 3\n") << log();
}

}  // namespace
}  // namespace zantaro::test
