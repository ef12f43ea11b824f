/*
 * Checks how the app's data and config folders are derived from the XDG variables and HOME, and
 * how ensurePrivateFolder creates or tightens a folder to mode 0700. Each test sets the process
 * environment or a temporary folder before it calls the function under test, so every result
 * depends on the values set just before.
 */
#include "app_folders.h"

#include "support/file_mode.h"
#include "support/process_environment.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace zantaro::platform {
namespace {

using test::modeOf;

TEST(AppFolders, FollowTheXdgVariables) {
    test::setEnvironment("XDG_DATA_HOME", "/srv/data");
    test::setEnvironment("XDG_CONFIG_HOME", "/srv/config");
    EXPECT_EQ(dataFolder(), "/srv/data/Zantaro");
    EXPECT_EQ(configFolder(), "/srv/config/Zantaro");
    EXPECT_EQ(configHome(), "/srv/config");
}

TEST(AppFolders, FallBackToTheHomeFolderWhenAVariableIsUnsetEmptyOrRelative) {
    test::setEnvironment("HOME", "/home/someone");
    // Covers three cases in turn: unset (nullptr), empty and relative. Each one must fall back to
    // HOME. The cast lets the braced list deduce const char* with a null first entry.
    for (const char* value : {static_cast<const char*>(nullptr), "", "relative/data"}) {
        if (value) {
            test::setEnvironment("XDG_DATA_HOME", value);
            test::setEnvironment("XDG_CONFIG_HOME", value);
        } else {
            test::unsetEnvironment("XDG_DATA_HOME");
            test::unsetEnvironment("XDG_CONFIG_HOME");
        }
        // The streamed value names the case that failed, with "(unset)" standing for nullptr.
        EXPECT_EQ(dataFolder(), "/home/someone/.local/share/Zantaro") << (value ? value : "(unset)");
        EXPECT_EQ(configFolder(), "/home/someone/.config/Zantaro") << (value ? value : "(unset)");
        EXPECT_EQ(configHome(), "/home/someone/.config") << (value ? value : "(unset)");
    }
}

TEST(AppFolders, EnsurePrivateFolderCreatesParentsWithMode0700) {
    test::TempDir temp;
    ::umask(022);
    // Three levels are missing below the temporary folder, so the parents must be created too.
    // Under umask 022 a plain mkdir would leave 0755, so 0700 shows the mode is set explicitly.
    const auto folder = temp.path() / "share" / "deeper" / "Zantaro";
    ASSERT_TRUE(ensurePrivateFolder(folder));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(modeOf(folder), 0700u);
}

TEST(AppFolders, EnsurePrivateFolderTightensAnExistingFolder) {
    test::TempDir temp;
    const auto folder = temp.path() / "Zantaro";
    std::filesystem::create_directory(folder);
    ::chmod(folder.c_str(), 0755);
    // An existing 0755 folder with a file inside must be narrowed to 0700 without losing its
    // contents.
    std::ofstream(folder / "CORESQ") << "kept";

    ASSERT_TRUE(ensurePrivateFolder(folder));
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_TRUE(std::filesystem::exists(folder / "CORESQ"));
}

TEST(AppFolders, EnsurePrivateFolderFailsWhereAFileStands) {
    test::TempDir temp;
    const auto blocked = temp.path() / "Zantaro";
    // A regular file in the folder's place makes the call fail, and so does any path below that
    // file.
    std::ofstream(blocked) << "not a folder";
    EXPECT_FALSE(ensurePrivateFolder(blocked));
    EXPECT_FALSE(ensurePrivateFolder(blocked / "below"));
}

}  // namespace
}  // namespace zantaro::platform
