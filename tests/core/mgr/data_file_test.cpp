/*
 * Tests for the data file. They check the XOR scramble it is stored under, which records a save
 * writes and what it clears, the backup and temporary-file handling, the file mode, and that a
 * failed write keeps the old file. They also check that a load refuses foreign content and how
 * write requests are merged. The fixture resets the settings, registry and data-file singletons in
 * each SetUp, points the data file at a fresh temporary path, and reads it back through
 * loadDataFile with the default key.
 */
#include "mgr/data_file.h"

#include "mgr/registry.h"
#include "settings.h"
#include "support/core_async.h"
#include "support/temp_dir.h"
#include "timeouts.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace zantaro::core {
namespace {

using test::TempDir;

// Builds a record whose refresh bookkeeping fields are all nonzero, so a test can see that a save
// cleared them.
ProxyConfig record(int64_t port, const std::string& id) {
    ProxyConfig c;
    c.ProxyId = id;
    c.Index = port;
    c.Address = ":" + std::to_string(port);
    c.ProxyURL = "socks5://10.0.0.1:1080";
    c.IsOnline = true;
    c.LastAutoRefresh = 1700000000000;
    c.CountAutoRefresh = 3;
    c.PrepareStartDate = 1700000010000;
    return c;
}

class DataFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        Settings::instance().resetForTesting();
        Registry::instance().resetForTesting();
        DataFile::instance().resetForTesting();
        // Ports 60000 through 60019 form the range: 20 ports starting at 60000.
        Settings::instance().setPortRange({60000, 20, ":%d"});
        Settings::instance().dataFilePath.set(path);
    }

    // Reports a failed load through EXPECT_TRUE and returns an empty list, so the calling test
    // goes on and fails on its own checks.
    std::vector<ProxyConfig> saved() {
        auto records = loadDataFile(path, kDefaultDataFileKey);
        EXPECT_TRUE(records);
        return records.value_or(std::vector<ProxyConfig>{});
    }

    TempDir dir;
    // Relies on member order: dir is declared before path, so it exists when file() is called.
    std::string path = dir.file("CORESQ");
};

// The key byte for position i is key[i % key.size()], and position 0 is left as it is. With the
// 4-byte key, position 4 uses key byte 4 % 4 = 0. Applying the XOR twice restores the input.
TEST(Scramble, KeepsTheFirstByteAndIsItsOwnInverse) {
    const std::string json = R"([{"proxy_id":"1"}])";
    const std::string scrambled = scramble(json, "Zq7#");
    EXPECT_EQ(scrambled[0], '[');
    EXPECT_EQ(scrambled[1], static_cast<char>('{' ^ 'q'));  // position 1 uses key byte 1
    EXPECT_EQ(scrambled[4], static_cast<char>('r' ^ 'Z'));  // position 4 wraps to key byte 0
    EXPECT_EQ(scramble(scrambled, "Zq7#"), json);
}

// 59999 lies below the range and 60020 and 60021 lie past its end, at 60019; all five are expected
// back in insertion order.
TEST_F(DataFileTest, SavesEveryRecordInOrOutOfTheRangeWithTheRefreshBookkeepingCleared) {
    for (int64_t port : {59999, 60000, 60019, 60020, 60021}) Registry::instance().keepWaiting(record(port, "p"));
    DataFile::instance().WriteDataFileSync();

    auto records = saved();
    std::vector<int64_t> ports;
    for (const auto& r : records) {
        ports.push_back(r.Index);
        EXPECT_EQ(r.LastAutoRefresh, 0);
        EXPECT_EQ(r.CountAutoRefresh, 0);
        EXPECT_EQ(r.PrepareStartDate, 0);
        EXPECT_TRUE(r.IsOnline);
    }
    // Forwards a range change left below or past the range are kept too.
    EXPECT_EQ(ports, (std::vector<int64_t>{59999, 60000, 60019, 60020, 60021}));
}

// An empty registry serialises to "null". Its first byte stays 'n' because position 0 is never
// scrambled. A second write over that content makes no ".back" copy.
TEST_F(DataFileTest, NoRecordWritesNullAndMakesNoBackupNextTime) {
    DataFile::instance().WriteDataFileSync();
    const std::string bytes = TempDir::read(path);
    ASSERT_EQ(bytes.size(), 4u);
    EXPECT_EQ(bytes[0], 'n');
    EXPECT_EQ(scramble(bytes, kDefaultDataFileKey), "null");
    DataFile::instance().WriteDataFileSync();
    EXPECT_FALSE(std::filesystem::exists(path + ".back"));
}

// After the second write, ".back" holds the bytes of the first. The ".tmp" file is gone and the
// data file has mode 0600, with group and other bits clear.
TEST_F(DataFileTest, KeepsThePreviousGoodContentAsBackupAndLeavesNoTemporaryFile) {
    Registry::instance().keepWaiting(record(60001, "first"));
    DataFile::instance().WriteDataFileSync();
    const std::string first = TempDir::read(path);

    Registry::instance().keepWaiting(record(60002, "second"));
    DataFile::instance().WriteDataFileSync();
    EXPECT_EQ(TempDir::read(path + ".back"), first);
    EXPECT_EQ(saved().size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(DataFileTest, AFailedWriteLeavesTheDataFileAsItWas) {
    Registry::instance().keepWaiting(record(60001, "kept"));
    DataFile::instance().WriteDataFileSync();
    const std::string before = TempDir::read(path);

    // A directory where the temporary file must go: the write cannot start.
    std::filesystem::create_directory(path + ".tmp");
    Registry::instance().keepWaiting(record(60002, "lost"));
    DataFile::instance().WriteDataFileSync();
    EXPECT_EQ(TempDir::read(path), before);
}

TEST_F(DataFileTest, ADirectoryInPlaceOfTheDataFileIsNeverReplaced) {
    std::filesystem::create_directory(path);
    Registry::instance().keepWaiting(record(60001, "x"));
    // Calls saveDataFile directly so the error string can be checked. The rfind(prefix, 0) == 0
    // comparison is a starts-with test on the mode text printed for the directory.
    std::string error = saveDataFile(path, Registry::instance().recordsToSave(), kDefaultDataFileKey);
    EXPECT_EQ(error.rfind("CopyFile: non-regular destination file " + path + " (\"drwx", 0), 0u) << error;
    EXPECT_TRUE(std::filesystem::is_directory(path));
}

TEST_F(DataFileTest, CopyFileChecksBothEnds) {
    TempDir::write(dir.file("a"), "hello");
    EXPECT_EQ(CopyFile(dir.file("a"), dir.file("b")), "");
    EXPECT_EQ(TempDir::read(dir.file("b")), "hello");
    // Copying a file onto itself returns no error and leaves it as it is.
    EXPECT_EQ(CopyFile(dir.file("a"), dir.file("a")), "");  // same file: done at once
    std::filesystem::create_directory(dir.file("d"));
    EXPECT_EQ(CopyFile(dir.file("d"), dir.file("c")).rfind("CopyFile: non-regular source file", 0), 0u);
    EXPECT_NE(CopyFile(dir.file("missing"), dir.file("c")), "");
}

// After SafeExit, neither an asynchronous write nor waiting for writes changes the file.
TEST_F(DataFileTest, AfterSafeExitNothingIsWritten) {
    Registry::instance().keepWaiting(record(60001, "before"));
    DataFile::instance().WriteDataFileSync();
    const std::string before = TempDir::read(path);
    DataFile::instance().SafeExit();
    Registry::instance().keepWaiting(record(60002, "after"));
    DataFile::instance().WriteDataFile();
    DataFile::instance().waitForWrites();
    EXPECT_EQ(TempDir::read(path), before);
}

// A write asked for soon waits its second, and every request meanwhile
// shares it; a wait for the writes (a sign-out's StopAll) and the way out
// make it at once, so the last turns are never left unsaved.
TEST_F(DataFileTest, AWriteAskedForSoonIsSharedAndMadeAtOnceWhenWaitedForOrOnTheWayOut) {
    auto& file = DataFile::instance();
    const auto savedIds = [&] {
        std::vector<std::string> ids;
        for (const auto& kept : loadDataFile(path, kDefaultDataFileKey).value_or(std::vector<ProxyConfig>{})) {
            ids.push_back(kept.ProxyId);
        }
        return ids;
    };
    // Counts writes from here, because earlier tests in the same process may have made some.
    const uint64_t writes = file.writesForTesting();
    for (int i = 0; i < 100; ++i) {
        Registry::instance().keepWaiting(record(60001, "soon" + std::to_string(i)));
        file.WriteDataFileSoon();
    }
    // Right after 100 soon-requests nothing is on disk yet. All 100 then share a single write,
    // which saves only the last record, "soon99".
    EXPECT_TRUE(savedIds().empty()) << "written at once";
    EXPECT_TRUE(test::eventually([&] { return savedIds() == std::vector<std::string>{"soon99"}; }));
    file.waitForWrites();
    EXPECT_EQ(file.writesForTesting(), writes + 1);

    const auto asked = std::chrono::steady_clock::now();
    Registry::instance().keepWaiting(record(60001, "waited"));
    file.WriteDataFileSoon();
    file.waitForWrites();
    // waitForWrites made the pending write at once, in less time than the onlineSaveMerge delay.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, Timeouts::current().onlineSaveMerge);
    EXPECT_EQ(savedIds(), std::vector<std::string>{"waited"});

    Registry::instance().keepWaiting(record(60001, "leaving"));
    file.WriteDataFileSoon();
    // SafeExit saves the pending "leaving" record before it stops writes; the later "after" record
    // is never saved.
    file.SafeExit();
    EXPECT_EQ(savedIds(), std::vector<std::string>{"leaving"});
    Registry::instance().keepWaiting(record(60001, "after"));
    file.WriteDataFileSoon();
    file.waitForWrites();
    EXPECT_EQ(savedIds(), std::vector<std::string>{"leaving"});
}

TEST_F(DataFileTest, AsynchronousWritesRunOneAfterAnother) {
    for (int i = 0; i < 20; ++i) {
        // i % 5 reuses five ports, so the later records replace the earlier ones and five remain
        // after all 20 writes.
        Registry::instance().keepWaiting(record(60000 + i % 5, std::to_string(i)));
        DataFile::instance().WriteDataFile();
    }
    DataFile::instance().waitForWrites();
    EXPECT_EQ(saved().size(), 5u);
}

TEST_F(DataFileTest, ABurstOfChangesIsSavedByAFewWritesThatEndWithTheLastRecords) {
    constexpr int kChanges = 2000;
    const uint64_t before = DataFile::instance().writesForTesting();
    for (int i = 0; i < kChanges; ++i) {
        Registry::instance().keepWaiting(record(60000 + i % 7, std::to_string(i)));
        DataFile::instance().WriteDataFile();
    }
    DataFile::instance().waitForWrites();
    const uint64_t writes = DataFile::instance().writesForTesting() - before;
    EXPECT_GE(writes, 1u);
    // Each write flushes to disk; the requests come far faster than that.
    EXPECT_LT(writes, static_cast<uint64_t>(kChanges / 20));
    const auto records = saved();
    ASSERT_EQ(records.size(), 7u);
    for (const auto& kept : records) {
        const int64_t slot = kept.Index - 60000;
        // Gives the last change that landed on this slot, the largest i below 2000 with i % 7 ==
        // slot. For slot 3: 1999 - (1996 % 7) = 1999 - 1 = 1998, and 1998 % 7 == 3.
        const int64_t lastChange = kChanges - 1 - (kChanges - 1 - slot) % 7;
        EXPECT_EQ(kept.ProxyId, std::to_string(lastChange)) << kept.Index;
    }
}

// A load fails on a missing file, an empty file, a JSON object, or a key other than the one used
// to save. Scrambled "null" loads as an empty list.
TEST(LoadDataFile, ReadsWhatWasSavedAndRefusesForeignFiles) {
    TempDir dir;
    const std::string path = dir.file("CORESQ");
    EXPECT_FALSE(loadDataFile(path, kDefaultDataFileKey));  // missing
    TempDir::write(path, "");
    EXPECT_FALSE(loadDataFile(path, kDefaultDataFileKey));  // empty
    TempDir::write(path, scramble("{\"not\":\"a list\"}", kDefaultDataFileKey));
    EXPECT_FALSE(loadDataFile(path, kDefaultDataFileKey));
    TempDir::write(path, scramble("null", kDefaultDataFileKey));
    ASSERT_TRUE(loadDataFile(path, kDefaultDataFileKey));
    EXPECT_TRUE(loadDataFile(path, kDefaultDataFileKey)->empty());
    ASSERT_EQ(saveDataFile(path, {record(60005, "x")}, "abcd"), "");
    EXPECT_FALSE(loadDataFile(path, kDefaultDataFileKey));  // another key does not read it
    EXPECT_EQ(loadDataFile(path, "abcd")->at(0).ProxyId, "x");
}

}  // namespace
}  // namespace zantaro::core
