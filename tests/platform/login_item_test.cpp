/*
 * Checks the autostart desktop entry. Its path sits under XDG_CONFIG_HOME, or under HOME/.config
 * when that is unset. setLoginItemEnabled writes the exact text with mode 0600 and removes it
 * again. loginItemEntry quotes the executable in Exec and refuses paths it cannot write. The
 * fixture points XDG_CONFIG_HOME at a fresh temporary folder before each test, so no entry touches
 * a real one.
 */
#include "login_item.h"

#include "private_file.h"

#include "support/file_mode.h"
#include "support/process_environment.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace zantaro::platform {
namespace {

using test::modeOf;

class LoginItem : public ::testing::Test {
protected:
    void SetUp() override { test::setEnvironment("XDG_CONFIG_HOME", home.path() / "config"); }

    // Reads back what is on disk; an absent file becomes "<missing>", which compares unequal to
    // any expected entry.
    std::string entryText() { return readWholeFile(loginItemPath()).value_or("<missing>"); }

    test::TempDir home;
};

TEST_F(LoginItem, LivesInTheAutostartFolderUnderTheLoginItemIdentifier) {
    EXPECT_EQ(loginItemPath(), home.path() / "config/autostart/com.halvix.zantaro.mac-starter.desktop");
    // With XDG_CONFIG_HOME unset, the path is derived from HOME plus .config.
    test::unsetEnvironment("XDG_CONFIG_HOME");
    test::setEnvironment("HOME", "/home/someone");
    EXPECT_EQ(loginItemPath(), "/home/someone/.config/autostart/com.halvix.zantaro.mac-starter.desktop");
}

TEST_F(LoginItem, EnablingWritesAnEntryThatStartsTheExecutableAndDisablingRemovesIt) {
    ASSERT_TRUE(setLoginItemEnabled(true, "/opt/zantaro/bin/zantaro"));
    EXPECT_EQ(entryText(),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Zantaro\n"
              "Exec=\"/opt/zantaro/bin/zantaro\"\n"
              "Terminal=false\n"
              "X-GNOME-Autostart-enabled=true\n");
    // The entry is written readable by its owner only.
    EXPECT_EQ(modeOf(loginItemPath()), 0600u);

    // Enabling again names the executable of this start.
    ASSERT_TRUE(setLoginItemEnabled(true, "/usr/bin/zantaro"));
    EXPECT_NE(entryText().find("Exec=\"/usr/bin/zantaro\"\n"), std::string::npos);

    EXPECT_TRUE(setLoginItemEnabled(false, "/usr/bin/zantaro"));
    // Disabling deletes the file rather than writing Hidden or enabled=false.
    EXPECT_FALSE(std::filesystem::exists(loginItemPath()));
    EXPECT_TRUE(setLoginItemEnabled(false, "/usr/bin/zantaro"));  // nothing to remove is no failure
}

TEST_F(LoginItem, QuotesTheExecutablePathAsTheDesktopEntryRulesAsk) {
    struct Case {
        const char* path;
        const char* exec;
    };
    // Inside the quoted Exec value, a quote, dollar, backtick or backslash takes a backslash. The
    // desktop-entry string rules then double every backslash, and a percent sign is doubled as a
    // field-code escape. For example, say"hi" becomes say\\"hi\\", and back\slash becomes
    // back\\\\slash.
    const Case cases[] = {
        {"/home/a b/zantaro", R"("/home/a b/zantaro")"},
        {"/srv/say\"hi\"/zantaro", R"("/srv/say\\"hi\\"/zantaro")"},
        {"/srv/$HOME/`x`/zantaro", R"("/srv/\\$HOME/\\`x\\`/zantaro")"},
        {"/srv/back\\slash/zantaro", R"("/srv/back\\\\slash/zantaro")"},
        {"/srv/100%/zantaro", R"("/srv/100%%/zantaro")"},
    };
    for (const auto& c : cases) {
        auto entry = loginItemEntry(c.path);
        ASSERT_TRUE(entry) << c.path;
        EXPECT_NE(entry->find(std::string("\nExec=") + c.exec + "\n"), std::string::npos) << *entry;
    }
}

TEST_F(LoginItem, RefusesAPathItCannotWriteAndLeavesTheEntryAsItWas) {
    ASSERT_TRUE(setLoginItemEnabled(true, "/usr/bin/zantaro"));
    const std::string before = entryText();
    // A relative path, or one holding a newline or a tab, is refused by both calls, and the
    // earlier entry stays byte for byte as it was.
    for (const char* path : {"zantaro", "bin/zantaro", "/usr/bin/zan\ntaro", "/usr/bin/zan\ttaro"}) {
        EXPECT_FALSE(loginItemEntry(path)) << path;
        EXPECT_FALSE(setLoginItemEnabled(true, path)) << path;
        EXPECT_EQ(entryText(), before);
    }
}

}  // namespace
}  // namespace zantaro::platform
