// A whole update with the real parts: the testbed as the service (the
// version offer and the archive), the application's side as its own process
// running from a signed install folder in a temporary prefix (the road app),
// and the built zantaro-updater as a child on a socket in the same prefix.
// The application asks the updater, is told to exit, quits (its quit is
// recorded, not a real shutdown of a window), and the updater swaps the
// verified folder in and starts the new application, whose first words land
// in its runtime folder. A tampered archive ends in the failure popup and
// leaves the installed folder as it was.
//
// As root the application runs as "nobody", as the updater would see a real
// user; the relaunch then really happens as that user. As anyone else the
// updater cannot change users, and the relaunch is seen failing at that step.
#include "signed_manifest.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "testbed/downloads/signed_archives.h"
#include "testbed/testbed.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zantaro::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool eventually(const std::function<bool()>& condition, std::chrono::seconds limit = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The application's process: started as `user` with only `environment`,
// its output into `output`; reaped as soon as it ends (the updater waits
// for the pid to disappear, which a zombie never does).
class ApplicationProcess {
public:
    ~ApplicationProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    bool start(const std::string& program, std::vector<std::string> arguments, std::vector<std::string> environment,
               const passwd& user, const std::string& output) {
        arguments.insert(arguments.begin(), program);
        std::vector<char*> argv, envp;
        for (auto& word : arguments) argv.push_back(word.data());
        argv.push_back(nullptr);
        for (auto& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out < 0) return false;
        const bool changeUser = ::geteuid() != user.pw_uid;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
            if (changeUser && (::setgroups(0, nullptr) != 0 || ::setgid(user.pw_gid) != 0 || ::setuid(user.pw_uid) != 0))
                ::_exit(126);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(out);
        return pid_ > 0;
    }

    std::optional<int> waitForExit(std::chrono::seconds limit) {
        std::optional<int> code;
        eventually(
            [&] {
                int status = 0;
                if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
                pid_ = -1;
                code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return true;
            },
            limit);
        return code;
    }

private:
    pid_t pid_ = -1;
};

class HelperRoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        testbed.start();
        const passwd* nobody = ::geteuid() == 0 ? ::getpwnam("nobody") : ::getpwuid(::geteuid());
        ASSERT_NE(nobody, nullptr);
        user = *nobody;
        // The application's user must reach its own executable and files.
        ::chmod(temp.path().c_str(), 0755);
        prefix = temp.path() / "prefix";
        installed = prefix / "zantaro";
        home = temp.path() / "home";
        for (const fs::path& folder : {installed / "bin", installed / "share/zantaro", home / "run", home / "tmp"})
            fs::create_directories(folder);
        fs::copy_file(ZANTARO_ROAD_APP, installed / "bin/zantaro");
        fs::copy_file(ZANTARO_UPDATER, installed / "bin/zantaro-updater");
        TempDir::write((installed / "share/zantaro/version.txt").string(), "old");
        ::chmod((installed / "share/zantaro/version.txt").c_str(), 0644);
        // Below the version the service offers, so the update is no downgrade.
        testbed::archives::signWithUpdateKey(installed, testbed::archives::SignedVersionCode - 10);
        TempDir::write(record(), "");
        for (const fs::path& owned : {home, home / "run", home / "tmp", fs::path(record())})
            ASSERT_EQ(::chown(owned.c_str(), user.pw_uid, user.pw_gid), 0);
        ::chmod((home / "run").c_str(), 0700);
        startUpdater();
    }

    void startUpdater() {
        const std::string config = temp.file("updater.conf");
        TempDir::write(config, "install_path = " + installed.string() + "\nallowed_users = " +
                                   std::to_string(user.pw_uid) + "\npublisher_key = " +
                                   testbed.updatePublicKey() + "\n");
        ::chmod(config.c_str(), 0600);
        ASSERT_TRUE(updater.start(ZANTARO_UPDATER, {"--config", config, "--listen", socket()}, updaterLog()));
        ASSERT_TRUE(eventually([&] { return TempDir::read(updaterLog()).find("BLESS_RUN_1") != std::string::npos; }))
            << TempDir::read(updaterLog());
    }

    // Runs the installed application to its end; its exit code.
    std::optional<int> runApplication(const std::string& archive) {
        testbed.service().setUpdateUrl(testbed.updateArchiveUrl(archive));
        const std::string h = home.string();
        ApplicationProcess application;
        EXPECT_TRUE(application.start(
            (installed / "bin/zantaro").string(),
            {socket(), std::to_string(::geteuid()), testbed.restBaseUrl(), testbed.updatePublicKey(), record()},
            {"HOME=" + h, "XDG_CONFIG_HOME=" + h + "/config", "XDG_DATA_HOME=" + h + "/data",
             "XDG_CACHE_HOME=" + h + "/cache", "XDG_RUNTIME_DIR=" + h + "/run", "TMPDIR=" + h + "/tmp",
             "QT_QPA_PLATFORM=offscreen", "PATH=/usr/bin:/bin"},
            user, temp.file("application.out")));
        return application.waitForExit(60s);
    }

    std::string socket() const { return (prefix / "updater.sock").string(); }
    std::string record() const { return temp.file("record"); }
    std::string updaterLog() const { return temp.file("updater.log"); }
    std::string diagnostics() const {
        return "record:\n" + TempDir::read(record()) + "application:\n" + TempDir::read(temp.file("application.out")) +
               "updater:\n" + TempDir::read(updaterLog());
    }
    bool noStagingLeft() const {
        for (const auto& entry : fs::directory_iterator(prefix))
            if (entry.path().filename().string().find("staging") != std::string::npos) return false;
        return true;
    }

    testbed::Testbed testbed;
    TempDir temp;
    passwd user{};
    fs::path prefix, installed, home;
    ChildProcess updater;
};

TEST_F(HelperRoadTest, TheSignedUpdateIsSwappedInAndTheNewVersionStarted) {
    ASSERT_EQ(runApplication("signed.zip"), 0) << diagnostics();
    const std::string record = TempDir::read(this->record());
    ASSERT_EQ(record.rfind("offer ", 0), 0u) << diagnostics();
    const std::string version = record.substr(6, record.find('\n') - 6);
    EXPECT_FALSE(version.empty());
    // The version about to be installed was saved before the quit.
    EXPECT_EQ(record, "offer " + version + "\nquit " + version + "\n") << diagnostics();

    // The updater took its own copy: the application left no download behind.
    EXPECT_TRUE(fs::is_empty(home / "tmp")) << diagnostics();
    ASSERT_EQ(updater.waitForExit(std::chrono::seconds(60)), 0) << diagnostics();
    EXPECT_EQ(TempDir::read((installed / "share/README").string()), "The next version.\n");
    EXPECT_FALSE(fs::exists(installed / "share/zantaro/version.txt"));
    EXPECT_TRUE(platform::verifyFolder(installed, testbed.updatePublicKey()));
    EXPECT_TRUE(noStagingLeft());

    const std::string log = TempDir::read(updaterLog());
    size_t at = 0;
    for (const char* line : {"get version 12", "[OSLOG]  app installToPath", "[OSLOG] do install", "[OSLOG] launch"}) {
        at = log.find(line, at);
        EXPECT_NE(at, std::string::npos) << line << "\n" << diagnostics();
    }
    if (::geteuid() == 0) {
        // The new bin/zantaro runs as the user, with the session's runtime
        // folder, and tells so there; its output is not the updater's.
        const std::string started = (home / "run/zantaro-started").string();
        EXPECT_TRUE(eventually([&] { return !TempDir::read(started).empty(); })) << diagnostics();
        EXPECT_EQ(TempDir::read(started), std::to_string(user.pw_uid) + " " + installed.string() + "\n");
        EXPECT_EQ(log.find("relaunch failed"), std::string::npos) << diagnostics();
        EXPECT_EQ(TempDir::read(updaterLog()).find("\nzantaro\n"), std::string::npos) << diagnostics();
    } else {
        // The updater runs as the user and cannot take another's groups: the
        // start stops at that step, and the log says so.
        EXPECT_NE(log.find("relaunch failed: cannot start " + (installed / "bin/zantaro").string() + " as " +
                           user.pw_name + ": cannot take the user's groups: Operation not permitted"),
                  std::string::npos)
            << diagnostics();
    }
}

TEST_F(HelperRoadTest, ATamperedArchiveEndsInTheFailurePopupWithTheOldFolderIntact) {
    ASSERT_EQ(runApplication("tampered.zip"), 1) << diagnostics();
    const std::string record = TempDir::read(this->record());
    EXPECT_NE(record.find("\nfailure popup\n"), std::string::npos) << diagnostics();
    EXPECT_EQ(record.find("quit"), std::string::npos) << diagnostics();

    // The updater was asked its version and nothing more; it serves on.
    EXPECT_NE(TempDir::read(updaterLog()).find("get version 12"), std::string::npos) << diagnostics();
    EXPECT_EQ(TempDir::read(updaterLog()).find("installToPath"), std::string::npos) << diagnostics();
    EXPECT_FALSE(updater.waitForExit(std::chrono::seconds(0)).has_value());
    EXPECT_EQ(TempDir::read((installed / "share/zantaro/version.txt").string()), "old");
    EXPECT_TRUE(platform::verifyFolder(installed, testbed.updatePublicKey()));
    EXPECT_TRUE(noStagingLeft());
}

}  // namespace
}  // namespace zantaro::test
