#include "user_launch.h"

#include "support/temp_dir.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

namespace zantaro::platform {
namespace {

using test::TempDir;

TEST(UserLaunch, RootIsNeverTheUser) {
    SessionLauncher launcher;
    EXPECT_EQ(launcher.launch({0, "/bin/true", {}, {}}).error, "refusing to start a program as root");
    EXPECT_FALSE(launcher.launch({4000000000u, "/bin/true", {}, {}}));
}

TEST(UserLaunch, TheSessionEnvironmentKeepsSessionVariablesOnly) {
    const auto environment = sessionEnvironment(::getpid(), ::getuid());
    const auto has = [&](const std::string& prefix) {
        for (const auto& entry : environment)
            if (entry.rfind(prefix, 0) == 0) return true;
        return false;
    };
    EXPECT_TRUE(has("HOME="));
    EXPECT_TRUE(has("USER="));
    EXPECT_TRUE(has("PATH=/usr/local/bin:/usr/bin:/bin"));
    EXPECT_FALSE(has("LD_"));
    EXPECT_FALSE(has("GTEST_"));
}

// A throwaway account for the test's life, made only where root can.
class ThrowawayUser {
public:
    ThrowawayUser() {
        if (::geteuid() != 0 || ::access("/usr/sbin/useradd", X_OK) != 0) return;
        name_ = "zantarot" + std::to_string(::getpid() % 100000);
        if (std::system(("/usr/sbin/useradd --system --no-create-home --shell /usr/sbin/nologin " + name_ +
                         " >/dev/null 2>&1").c_str()) != 0) {
            name_.clear();
            return;
        }
        if (const passwd* entry = ::getpwnam(name_.c_str())) uid_ = entry->pw_uid;
    }
    ~ThrowawayUser() {
        if (!name_.empty()) [[maybe_unused]] int ignored = std::system(("/usr/sbin/userdel " + name_ + " >/dev/null 2>&1").c_str());
    }
    uid_t uid() const { return uid_; }

private:
    std::string name_;
    uid_t uid_ = 0;
};

TEST(UserLaunch, TheProgramRunsAsTheUserWithItsEnvironment) {
    ThrowawayUser user;
    if (user.uid() == 0) GTEST_SKIP() << "needs root and useradd to make a throwaway user";
    TempDir temp;
    const std::string folder = temp.file("shared");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::chown(folder.c_str(), user.uid(), 0), 0);
    ::chmod(temp.path().c_str(), 0755);
    const std::string marker = folder + "/marker";

    SessionLauncher launcher;
    ASSERT_TRUE(launcher.launch({user.uid(),
                                 "/bin/sh",
                                 {"-c", "echo \"$(id -u) $(id -g) $(id -G) $ZANTARO_MARK\" > \"$1\"", "sh", marker},
                                 {"ZANTARO_MARK=session"}}));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (TempDir::read(marker).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string content = TempDir::read(marker);
    ASSERT_FALSE(content.empty()) << "the program never wrote its marker";
    const passwd* entry = ::getpwuid(user.uid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(content.substr(0, content.find(' ')), std::to_string(user.uid()));
    EXPECT_EQ(content.find(" 0 "), std::string::npos) << content;  // no root group left
    EXPECT_NE(content.find("session"), std::string::npos);
}

}  // namespace
}  // namespace zantaro::platform
