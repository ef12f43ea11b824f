// The check the application runs on the updater's installer before pkexec,
// on real files: a system program is trusted, the rest of the chain's
// faults are named.
#include "update/installer_trust.h"

#include "app/update/open_folder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

namespace zantaro::update {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(InstallerTrust, OnlyAFileAndFoldersOfRootAloneAreTrusted) {
    TempDir temp;
    const fs::path folder = temp.path() / "opt";
    fs::create_directories(folder);
    TempDir::write((folder / "installer").string(), "#!/bin/sh\n");
    fs::create_symlink(folder / "installer", folder / "link");
    const struct {
        fs::path path;
        std::string problem;
    } cases[] = {
        {"/usr/bin/env", ""},  // root's, from / down
        {"usr/bin/env", "usr/bin/env is not a plain absolute path"},
        {"/usr/bin/../bin/env", "/usr/bin/../bin/env is not a plain absolute path"},
        {folder / "link", (folder / "link").string() + " is a link"},
        {folder / "missing", (folder / "missing").string() + ": No such file or directory"},
        {folder, folder.string() + " is not a regular file"},
    };
    for (const auto& [path, problem] : cases) EXPECT_EQ(installerTrustProblem(path), problem) << path;
    if (::geteuid() == 0) {
        // Root's file in root's folder, inside the temporary folder anyone may write.
        ::chmod(temp.path().c_str(), 0755);
        const fs::path open = test::nearestFolderOthersMayWrite(folder);
        ASSERT_FALSE(open.empty()) << "the temporary folder is root's alone";
        EXPECT_EQ(installerTrustProblem(folder / "installer"), open.string() + " is writable by others than root");
        ::chmod((folder / "installer").c_str(), 0664);
        EXPECT_EQ(installerTrustProblem(folder / "installer"),
                  (folder / "installer").string() + " is writable by others than root");
    }
}

}  // namespace
}  // namespace zantaro::update
