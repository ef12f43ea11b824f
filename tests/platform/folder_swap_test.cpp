#include "folder_swap.h"

#include "support/file_mode.h"
#include "support/signed_folder.h"
#include "support/temp_dir.h"

#include <cerrno>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace zantaro::platform {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

class FolderSwapTest : public ::testing::Test {
protected:
    void SetUp() override {
        installed_ = temp_.path() / "installed";
        source_ = temp_.path() / "source";
        test::writeFileWithMode(installed_ / "version", "old", 0644);
        test::writeFileWithMode(source_ / "version", "new", 0644);
        test::writeFileWithMode(source_ / "bin/tool", "tool", 0755);
        std::string error;
        staging_ = makeStagingFolder(installed_, error);
        ASSERT_FALSE(staging_.empty()) << error;
    }
    TempDir temp_;
    fs::path installed_, source_, staging_;
};

TEST_F(FolderSwapTest, TheCopyKeepsOnlySafeModeBits) {
    ::chmod((source_ / "bin/tool").c_str(), 06777);
    ::chmod((source_ / "bin").c_str(), 0777);
    EXPECT_EQ(staging_.parent_path(), temp_.path());
    ASSERT_TRUE(copyFolderForInstall(source_, staging_));
    EXPECT_EQ(test::modeOf(staging_ / "bin/tool"), 0755u);
    EXPECT_EQ(test::modeOf(staging_ / "bin"), 0755u);
    EXPECT_EQ(test::modeOf(staging_ / "version"), 0644u);
    EXPECT_EQ(test::modeOf(staging_), 0755u);
    EXPECT_EQ(TempDir::read((staging_ / "bin/tool").string()), "tool");
}

TEST_F(FolderSwapTest, LinksAndSpecialFilesRefuseTheCopy) {
    fs::create_symlink("/etc/shadow", source_ / "bin/link");
    EXPECT_EQ(copyFolderForInstall(source_, staging_).error, "link refused: bin/link");
    fs::remove(source_ / "bin/link");
    ASSERT_EQ(::mkfifo((source_ / "fifo").c_str(), 0644), 0);
    fs::remove_all(staging_);
    fs::create_directory(staging_);
    EXPECT_EQ(copyFolderForInstall(source_, staging_).error, "special file refused: fifo");
    // A linked source folder is not followed either.
    fs::create_directory_symlink(source_, temp_.path() / "linked");
    EXPECT_FALSE(copyFolderForInstall(temp_.path() / "linked", staging_));
}

TEST_F(FolderSwapTest, TheExchangePutsTheNewFolderInPlaceAndTheOldAtStaging) {
    ASSERT_TRUE(copyFolderForInstall(source_, staging_));
    ASSERT_TRUE(swapFolders(staging_, installed_));
    EXPECT_EQ(TempDir::read((installed_ / "version").string()), "new");
    EXPECT_EQ(TempDir::read((staging_ / "version").string()), "old");
}

TEST_F(FolderSwapTest, WithoutTheExchangeARenamePairDoesTheSame) {
    ASSERT_TRUE(copyFolderForInstall(source_, staging_));
    const auto noExchange = [](const fs::path& from, const fs::path& to, unsigned flags) {
        return flags == RENAME_EXCHANGE ? EINVAL : systemRename(from, to, flags);
    };
    ASSERT_TRUE(swapFolders(staging_, installed_, noExchange));
    EXPECT_EQ(TempDir::read((installed_ / "version").string()), "new");
    EXPECT_EQ(TempDir::read((staging_ / "version").string()), "old");
}

TEST_F(FolderSwapTest, AFailureAtAnyStepLeavesTheOldFolderInstalled) {
    ASSERT_TRUE(copyFolderForInstall(source_, staging_));
    for (int failingCall = 1; failingCall <= 3; ++failingCall) {
        int calls = 0;
        const auto failing = [&](const fs::path& from, const fs::path& to, unsigned flags) {
            ++calls;
            if (calls == 1 && failingCall > 1) return EINVAL;  // no exchange: take the pair
            return calls == failingCall ? EIO : systemRename(from, to, flags);
        };
        EXPECT_FALSE(swapFolders(staging_, installed_, failing)) << failingCall;
        EXPECT_EQ(TempDir::read((installed_ / "version").string()), "old") << failingCall;
        EXPECT_EQ(TempDir::read((staging_ / "version").string()), "new") << failingCall;
    }
}

}  // namespace
}  // namespace zantaro::platform
