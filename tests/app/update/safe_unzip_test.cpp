// Unpacking update archives: the testbed's hostile archives are each refused
// with nothing left behind or outside, a good one comes out whole with its
// modes cleaned.
#include "update/archive_entry_path.h"
#include "update/safe_unzip.h"

#include "support/temp_dir.h"
#include "testbed/downloads/update_archives.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <set>

namespace zantaro::update {
namespace {

namespace fs = std::filesystem;
namespace archives = testbed::archives;
using test::TempDir;

// Small caps, so the oversize and too-many archives stay small.
constexpr UnzipLimits TestLimits{1024 * 1024, 50};

// Lists every path below root, relative to it, so a before and after snapshot can be compared as
// sets.
std::set<std::string> tree(const fs::path& root) {
    std::set<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        paths.insert(fs::relative(entry.path(), root).string());
    }
    return paths;
}

// lstat reports a link's own mode; masking with 07777 keeps permission, setuid, setgid and sticky
// bits and drops the file type.
uint32_t modeOf(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

struct UnzipFixture : ::testing::Test {
    TempDir root;
    fs::path parent = root.path() / "a" / "b";  // "../.." from the bundle lands in here
    fs::path target = parent / "unpack";
    // The archive lies at the root, outside parent, so it never shows up under the unpack target.
    fs::path archive = root.path() / "update.zip";

    void SetUp() override { fs::create_directories(parent); }

    // Writes the bytes as the archive and unpacks under the small limits; the returned string is
    // empty on success and is the error otherwise.
    std::string unzip(const std::string& bytes) {
        TempDir::write(archive.string(), bytes);
        return unzipArchive(archive, target, TestLimits);
    }
};

struct Hostile {
    const char* name;
    const char* reason;  // a part of the refusal
};

class HostileArchive : public UnzipFixture, public ::testing::WithParamInterface<Hostile> {};

TEST_P(HostileArchive, IsRefusedAndLeavesNothingBehind) {
    const auto before = tree(root.path());
    // The limits are passed so the oversize and too-many archives are built just past these caps.
    const std::string bytes = archives::byName(GetParam().name, TestLimits.maxTotalBytes, TestLimits.maxEntries);
    ASSERT_FALSE(bytes.empty());

    // The snapshot above is taken before the archive is written, which is why update.zip is
    // removed from the later one.
    const std::string error = unzip(bytes);

    // The reason need only appear somewhere in the error text.
    EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(target));
    auto after = tree(root.path());
    after.erase("update.zip");
    EXPECT_EQ(after, before);
    // A fixed path outside the test's tree, which an escaping entry would create.
    EXPECT_FALSE(fs::exists("/tmp/zantaro-escaped"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostileArchive,
    ::testing::Values(Hostile{"absolute", "unsafe name"}, Hostile{"dotdot", "unsafe name"},
                      Hostile{"backslash", "unsafe name"}, Hostile{"symlink", "is a link"},
                      Hostile{"symlink-escape", "is a link"}, Hostile{"oversize", "more than 1048576 bytes"},
                      Hostile{"too-many", "more than the 50 allowed"}, Hostile{"not-a-zip", "not a readable ZIP"}),
    [](const auto& info) {
        // Test names must not contain '-', so "symlink-escape" becomes "symlink_escape".
        std::string name = info.param.name;
        for (char& c : name) c = c == '-' ? '_' : c;
        return name;
    });

TEST_F(UnzipFixture, AGoodArchiveComesOutWholeWithItsModesCleaned) {
    // 100 KiB of payload stays under the 1 MiB cap.
    ASSERT_EQ(unzip(archives::build(archives::validBundle(100 * 1024))), "");

    const fs::path bundle = target / archives::BundleName;
    EXPECT_EQ(firstAppBundle(target), bundle);
    EXPECT_EQ(TempDir::read((bundle / "bin/zantaro").string()), "#!/bin/sh\necho zantaro\n");
    EXPECT_EQ(fs::file_size(bundle / "share/payload.bin"), 100u * 1024);
    // The unpack target itself is private to the owner whatever the archive says.
    EXPECT_EQ(modeOf(target), 0700u);
    // 04775 loses the setuid bit and group write, giving 0755.
    EXPECT_EQ(modeOf(bundle / "bin/zantaro"), 0755u);  // asked 04775: no setuid, no group write
    EXPECT_EQ(modeOf(bundle / "lib/libzantaro_core.so"), 0644u);  // asked 0666
    EXPECT_EQ(modeOf(bundle / "share/README"), 0600u);
    EXPECT_EQ(modeOf(bundle / "bin"), 0755u);
    // share has no entry of its own in the archive, yet it still gets 0755.
    EXPECT_EQ(modeOf(bundle / "share"), 0755u);  // made for its files, never listed
}

TEST_F(UnzipFixture, ADamagedEntryOrAnArchiveWithoutTheBundleIsNoUpdate) {
    std::string bytes = archives::build(archives::validBundle(64 * 1024));
    // Flip bytes in the middle of the incompressible payload: its checksum fails.
    bytes[bytes.size() / 2] ^= 0x5A;
    bytes[bytes.size() / 2 + 1] ^= 0x5A;
    // A damaged entry must fail and leave no partial target.
    EXPECT_NE(unzip(bytes), "");
    EXPECT_FALSE(fs::exists(target));

    // An archive without a bundle unpacks without error; only firstAppBundle tells it is no
    // update, by returning an empty path.
    ASSERT_EQ(unzip(archives::byName("no-bundle", TestLimits.maxTotalBytes, TestLimits.maxEntries)), "");
    EXPECT_EQ(firstAppBundle(target), fs::path());
}

TEST_F(UnzipFixture, TheTargetMustBeNew) {
    fs::create_directories(target);
    // An existing target is refused, and the directory the test made is left in place.
    EXPECT_NE(unzip(archives::build(archives::validBundle(10))), "");
    EXPECT_TRUE(fs::exists(target));  // not ours to remove
}

TEST(ArchiveEntryPath, KeepsPlainRelativeNamesAndRefusesTheRest) {
    struct Case {
        const char* name;
        std::optional<std::string> path;
    };
    // Accepted names are normalised by dropping "." components, empty components and a trailing
    // slash; ".." is rejected only as a whole component, as "a..b/..c" shows.
    const Case cases[] = {
        {"Zantaro.app/bin/zantaro", "Zantaro.app/bin/zantaro"},
        {"Zantaro.app/", "Zantaro.app"},
        {"./Zantaro.app//lib/./x", "Zantaro.app/lib/x"},
        {"a..b/..c", "a..b/..c"},
        {"", std::nullopt},
        {".", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"..", std::nullopt},
        {"a/../b", std::nullopt},
        {"a/..", std::nullopt},
        {"a\\..\\b", std::nullopt},
        {"C:/x", std::nullopt},
        {"c:x", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(safeEntryPath(c.name), c.path) << c.name;
    // The explicit length keeps the embedded NUL inside the view, and such a name is rejected.
    EXPECT_EQ(safeEntryPath(std::string_view("a\0b", 3)), std::nullopt);
}

}  // namespace
}  // namespace zantaro::update
