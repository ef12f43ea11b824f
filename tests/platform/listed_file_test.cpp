// Reading a listed file as root reads a folder its user controls: real
// files, links, FIFOs and pipes in a temporary folder.
#include "listed_file.h"

#include "ed25519_key.h"
#include "support/signed_folder.h"
#include "support/temp_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zantaro::platform {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A pipe holding `bytes`, its writing end closed: a descriptor whose length
// nothing can tell in advance, as a file that grows while it is read.
OwnedFd pipeHolding(const std::string& bytes) {
    int ends[2];
    if (::pipe(ends) != 0) return {};
    OwnedFd reader(ends[0]);
    const OwnedFd writer(ends[1]);
    if (::write(writer.get(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return {};
    return reader;
}

TEST(ListedFileRead, ReadsExactlyTheListedSizeAndNotOneByteMore) {
    struct Case {
        const char* bytes;
        uint64_t size;
        const char* error;  // empty: accepted
    };
    const Case cases[] = {
        {"0123456789", 10, ""},
        {"", 0, ""},
        {"0123456789+", 10, "larger than its listed 10 bytes"},
        {"012345678", 10, "shorter than its listed 10 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const OwnedFd source = pipeHolding(c.bytes);
        ASSERT_TRUE(source);
        std::string taken, error;
        const auto digest = readExactly(
            source.get(), c.size,
            [&](std::string_view piece) {
                taken.append(piece);
                return true;
            },
            error);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(digest.has_value(), std::string(c.error).empty());
        if (digest) {
            EXPECT_EQ(*digest, sha256Hex(c.bytes));
        }
        // Nothing past the listed size ever reaches the copy.
        EXPECT_LE(taken.size(), c.size);
    }
}

class ListedFileOpen : public ::testing::Test {
protected:
    void SetUp() override {
        test::writeFileWithMode(temp_.path() / "share/notes.txt", "notes\n", 0644);
        std::string error;
        folder_ = openFolder(temp_.path().string(), error);
        ASSERT_TRUE(folder_) << error;
    }
    std::string refusal(const std::string& relative) {
        std::string error;
        const OwnedFd file = openBeneath(folder_.get(), relative, error);
        return file ? std::string() : error;
    }
    TempDir temp_;
    OwnedFd folder_;
};

TEST_F(ListedFileOpen, OnlyARegularFileReachedWithoutLinksOpens) {
    EXPECT_EQ(refusal("share/notes.txt"), "");
    fs::create_symlink("share/notes.txt", temp_.path() / "link");
    fs::create_directory_symlink("share", temp_.path() / "linked");
    ASSERT_EQ(::mkfifo((temp_.path() / "fifo").c_str(), 0644), 0);
    const std::pair<std::string, std::string> cases[] = {
        {"link", "link refused: link"},
        {"linked/notes.txt", "link refused: linked/notes.txt"},
        // No writer ever comes: the open must not wait for one.
        {"fifo", "special file refused: fifo"},
        {"share", "special file refused: share"},
        {"share/../share/notes.txt", "refused path: share/../share/notes.txt"},
        {"missing", "cannot open missing: No such file or directory"},
    };
    for (const auto& [relative, error] : cases) EXPECT_EQ(refusal(relative), error) << relative;
}

TEST_F(ListedFileOpen, AListedFileIsComparedBySizeBeforeItIsRead) {
    const ManifestEntry entry{"share/notes.txt", sha256Hex("notes\n"), 0644, 6};
    std::string copied;
    const ByteSink copy = [&](std::string_view bytes) {
        copied.append(bytes);
        return true;
    };
    EXPECT_TRUE(readListedFile(folder_.get(), entry, copy));
    EXPECT_EQ(copied, "notes\n");

    TempDir::write((temp_.path() / "share/notes.txt").string(), std::string(1 << 20, 'x'));
    copied.clear();
    EXPECT_EQ(readListedFile(folder_.get(), entry, copy).error(),
              "digest mismatch: share/notes.txt (larger than its listed 6 bytes)");
    EXPECT_EQ(copied, "");
    TempDir::write((temp_.path() / "share/notes.txt").string(), "notes!");
    EXPECT_EQ(readListedFile(folder_.get(), entry, copy).error(), "digest mismatch: share/notes.txt");
    // A copy that cannot take the bytes is the copy's failure, not the file's.
    TempDir::write((temp_.path() / "share/notes.txt").string(), "notes\n");
    EXPECT_EQ(readListedFile(folder_.get(), entry, [](std::string_view) { return false; }).error(),
              "cannot write the copy of share/notes.txt");
}

}  // namespace
}  // namespace zantaro::platform
