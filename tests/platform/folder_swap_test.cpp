/*
 * Exercises the update path that copies a signed source folder into a staging folder and then
 * swaps it with the installed folder. SetUp builds installed and source folders, signs the source
 * with a throwaway key, reads the signed manifest back and makes the staging folder. copy() then
 * runs copyListedFiles against that manifest. The tests check that the copy follows the manifest
 * rather than what is on disk, and that a source changed after signing is refused before any
 * oversized content lands. They also check that swapFolders either exchanges the two folders or
 * leaves the old one installed.
 */
#include "folder_swap.h"

#include "support/file_mode.h"
#include "support/signed_folder.h"
#include "support/temp_dir.h"

#include <cerrno>
#include <functional>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
        ASSERT_TRUE(test::signFolder(source_));
        std::string error;
        // The manifest is read with the same public key that verifyFolder later checks the staging
        // copy against.
        const auto read = readSignedManifest(source_, test::throwawayKeyPair().publicKeyHex, error);
        ASSERT_TRUE(read) << error;
        signed_ = *read;
        // An empty path signals failure, with the reason in error.
        staging_ = makeStagingFolder(installed_, error);
        ASSERT_FALSE(staging_.empty()) << error;
    }
    CopyOutcome copy() { return copyListedFiles(source_, signed_, staging_); }

    TempDir temp_;
    fs::path installed_, source_, staging_;
    SignedManifest signed_;
};

TEST_F(FolderSwapTest, TheCopyHoldsTheListedFilesWithTheirListedModesAndIsSigned) {
    // Changed after signing, where nothing the copy takes depends on it.
    ::chmod((source_ / "bin/tool").c_str(), 06777);
    ::chmod((source_ / "bin").c_str(), 0777);
    test::writeFileWithMode(source_ / "unlisted", "not signed", 0644);
    // The staging folder is made in the installed folder's parent.
    EXPECT_EQ(staging_.parent_path(), temp_.path());
    const auto copied = copy();
    ASSERT_TRUE(copied) << copied.outcome.error();
    // Modes come from the manifest, not from the source: the 06777 set after signing comes out as
    // the listed 0755.
    EXPECT_EQ(test::modeOf(staging_ / "bin/tool"), 0755u);
    EXPECT_EQ(test::modeOf(staging_ / "bin"), 0755u);
    EXPECT_EQ(test::modeOf(staging_ / "version"), 0644u);
    EXPECT_EQ(test::modeOf(staging_), 0755u);
    EXPECT_EQ(TempDir::read((staging_ / "bin/tool").string()), "tool");
    // Only files the manifest lists are copied.
    EXPECT_FALSE(fs::exists(staging_ / "unlisted"));
    // The copy verifies against the same throwaway key, so the manifest travels with it.
    EXPECT_TRUE(verifyFolder(staging_, test::throwawayKeyPair().publicKeyHex));
}

TEST_F(FolderSwapTest, ASourceThatNoLongerMatchesItsManifestRefusesTheCopyAtOnce) {
    struct Case {
        const char* name;
        std::function<void()> change;
        std::string error;
    };
    const Case cases[] = {
        {"a link in place of a file",
         [&] {
             fs::remove(source_ / "bin/tool");
             // The link's target is never read: the copy refuses the link itself.
             fs::create_symlink("/etc/shadow", source_ / "bin/tool");
         },
         "link refused: bin/tool"},
        {"a link in place of a folder",
         [&] {
             // The real bin folder is moved aside and linked back, so the tool file behind the
             // link is unchanged. The error still names bin/tool.
             fs::rename(source_ / "bin", temp_.path() / "bin");
             fs::create_directory_symlink(temp_.path() / "bin", source_ / "bin");
         },
         "link refused: bin/tool"},
        // Nobody ever writes to it: a reader that waited would wait for ever.
        {"a FIFO in place of a file",
         [&] {
             fs::remove(source_ / "version");
             ::mkfifo((source_ / "version").c_str(), 0644);
         },
         "special file refused: version"},
        {"a file grown past its listed size",
         [&] { TempDir::write((source_ / "version").string(), std::string(4 << 20, 'x')); },
         "digest mismatch: version (larger than its listed 3 bytes)"},
        {"changed bytes of the listed size", [&] { TempDir::write((source_ / "version").string(), "bad"); },
         "digest mismatch: version"},
    };
    // Kept so the linked-folder check at the end can point at the intact signed source.
    const fs::path signedSource = source_;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case rebuilds an unsigned source with the same contents in a fresh folder and
        // empties staging. The signed manifest still matches it, so only the case's change
        // differs.
        TempDir fresh;
        source_ = fresh.path() / "source";
        test::writeFileWithMode(source_ / "version", "new", 0644);
        test::writeFileWithMode(source_ / "bin/tool", "tool", 0755);
        fs::remove_all(staging_);
        fs::create_directory(staging_);
        c.change();
        const auto copied = copy();
        EXPECT_FALSE(copied);
        EXPECT_TRUE(copied.sourceRefused);
        EXPECT_EQ(copied.outcome.error(), c.error);
        // Nothing past a listed size reached the copy.
        for (const auto& entry : fs::recursive_directory_iterator(staging_)) {
            if (entry.is_regular_file()) {
                // The largest listed file, bin/tool, is 4 bytes. A file over 4 bytes would mean
                // content past a listed size, such as the 4 MiB growth, was copied.
                EXPECT_LE(entry.file_size(), 4u) << entry.path();
            }
        }
        // Clears the folder that the link-in-place-of-a-folder case moved aside. For the other
        // cases there is nothing to remove.
        fs::remove_all(temp_.path() / "bin");
    }
    // A linked source folder is not followed either.
    fs::create_directory_symlink(signedSource, temp_.path() / "linked");
    // The source path itself is now a link to the unchanged signed source.
    source_ = temp_.path() / "linked";
    EXPECT_TRUE(copy().sourceRefused);
}

TEST_F(FolderSwapTest, TheExchangePutsTheNewFolderInPlaceAndTheOldAtStaging) {
    ASSERT_TRUE(copy());
    ASSERT_TRUE(swapFolders(staging_, installed_));
    EXPECT_EQ(TempDir::read((installed_ / "version").string()), "new");
    EXPECT_EQ(TempDir::read((staging_ / "version").string()), "old");
}

TEST_F(FolderSwapTest, WithoutTheExchangeARenamePairDoesTheSame) {
    ASSERT_TRUE(copy());
    const auto noExchange = [](const fs::path& from, const fs::path& to, unsigned flags) {
        // Answering EINVAL only for RENAME_EXCHANGE makes swapFolders fall back to a pair of plain
        // renames.
        return flags == RENAME_EXCHANGE ? EINVAL : systemRename(from, to, flags);
    };
    ASSERT_TRUE(swapFolders(staging_, installed_, noExchange));
    EXPECT_EQ(TempDir::read((installed_ / "version").string()), "new");
    EXPECT_EQ(TempDir::read((staging_ / "version").string()), "old");
}

TEST_F(FolderSwapTest, AFailureAtAnyStepLeavesTheOldFolderInstalled) {
    ASSERT_TRUE(copy());
    // Case 1 fails the exchange itself with EIO. Cases 2 and 3 refuse the exchange, then fail the
    // first or the second rename of the pair. Every case leaves new content in staging, so the
    // same staging folder serves each iteration.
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
