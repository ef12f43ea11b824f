/*
 * Tests the daily history log. Records are appended as lines to zantaro_history.log in the folder
 * of the configured data file, and api.timestamp holds the time of the last opening or move. The
 * first opening or record on a later local day moves the log to a name carrying the RFC 3339 local
 * time of the move. Before each test, HistoryTest fixes TZ to +07:00, resets the clock, the
 * settings and History, and points the data file into a fresh folder. The tests then push the test
 * clock across midnight, block the move, and race writers against each other and against
 * CleanHistory.
 */
#include "utils/history_file.h"

#include "log_text.h"
#include "settings.h"
#include "support/log_text_cases.h"
#include "support/process_environment.h"
#include "support/temp_dir.h"
#include "utils/clock.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

namespace zantaro::core {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// 24 × 3600 × 1000 = 86,400,000 ms. Advancing the test clock by this amount always lands on the
// next local day, because the zone here has no daylight saving.
constexpr int64_t kDayMs = 24 * 3600 * 1000;

class HistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // TZ must be set before tzset, so that localtime, mktime and the day checks under test all
        // use the fixed +07:00 offset.
        test::setEnvironment("TZ", "Asia/Ho_Chi_Minh");  // +07:00 all year
        ::tzset();
        clock::resetForTesting();
        Settings::instance().resetForTesting();
        // This path puts the log and api.timestamp in the temporary folder, where every check
        // below reads them. It is set after the settings reset so the reset cannot undo it.
        Settings::instance().dataFilePath.set(dir.file("CORESQ"));
        History::instance().resetForTesting();
    }
    void TearDown() override {
        History::instance().resetForTesting();
        clock::resetForTesting();
    }

    std::string log() const { return TempDir::read(dir.file("zantaro_history.log")); }

    // The first millisecond of the next local calendar day after `ms`.
    static int64_t nextLocalMidnightMs(int64_t ms) {
        std::time_t seconds = static_cast<std::time_t>(ms / 1000);
        std::tm local{};
        localtime_r(&seconds, &local);
        // mktime normalizes a day past the month's end, so tm_mday 31 + 1 becomes the first of the
        // next month. tm_isdst = -1 lets mktime decide daylight saving itself. The result is in
        // seconds, hence the × 1000.
        local.tm_mday += 1;
        local.tm_hour = local.tm_min = local.tm_sec = 0;
        local.tm_isdst = -1;
        return static_cast<int64_t>(std::mktime(&local)) * 1000;
    }

    // Collects the moved logs: regular files whose name starts with the log's name followed by a
    // dot. The live log has no dot, and the folders made in the failed-move test are not regular
    // files, so neither is counted.
    std::vector<std::string> rotated() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("zantaro_history.log.", 0) == 0 && entry.is_regular_file()) names.push_back(name);
        }
        return names;
    }

    // Each test gets its own folder, holding the data file path, the log, the timestamp and the
    // moved logs.
    TempDir dir;
};

// This test uses no fixture, so it sets its own zone. Under UTC the offset is written as Z, not
// +00:00.
TEST(HistoryDates, Rfc3339AndCalendarDays) {
    test::setEnvironment("TZ", "Asia/Ho_Chi_Minh");
    ::tzset();
    const int64_t t = 1765584000000;  // 2025-12-13T00:00:00Z
    EXPECT_EQ(rfc3339Local(t), "2025-12-13T07:00:00+07:00");
    EXPECT_TRUE(DateEqual(t, t + 16 * 3600 * 1000));   // 23:00 local, same day
    EXPECT_FALSE(DateEqual(t, t + 17 * 3600 * 1000));  // 00:00 local, next day
    test::setEnvironment("TZ", "UTC");
    ::tzset();
    EXPECT_EQ(rfc3339Local(t), "2025-12-13T00:00:00Z");
}

// With no log and no timestamp, opening creates an empty log and writes a timestamp within 5 s of
// now.
TEST_F(HistoryTest, FirstOpeningCreatesTheLogAndTheTimestampAndMovesNothing) {
    History::instance().initHistoryWirter();
    EXPECT_TRUE(fs::exists(dir.file("zantaro_history.log")));
    EXPECT_EQ(log(), "");
    const int64_t stamp = readLastDate(dir.path().string());
    EXPECT_NEAR(static_cast<double>(stamp), static_cast<double>(clock::nowMs()), 5000.0);
    EXPECT_TRUE(rotated().empty());
    // Masking with perms::all drops the set-id and sticky bits, so only the nine rwx bits are
    // compared with owner read and write (0600).
    EXPECT_EQ(fs::status(dir.file("zantaro_history.log")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

// Opening keeps the text already there, and each record gets its own newline, so the lines follow
// in write order.
TEST_F(HistoryTest, RecordsAreLinesAppendedToAnExistingLog) {
    TempDir::write(dir.file("zantaro_history.log"), "{\"old\":1}\n");
    History::instance().initHistoryWirter();
    History::instance().writeLogHistory(R"({"a":1})");
    History::instance().writeLogHistory(R"({"b":2})");
    EXPECT_EQ(log(), "{\"old\":1}\n{\"a\":1}\n{\"b\":2}\n");
}

// Outside bytes in a record (a request target), from the table every log
// answers to: each line holds nothing the log's escaping would still write
// out (each such character stands as its JSON escape, "\u009b"), and reads
// back as the same text, bytes that are not UTF-8 as U+FFFD.
TEST_F(HistoryTest, OutsideBytesInARecordAreWrittenAsJsonEscapes) {
    History::instance().initHistoryWirter();
    const auto cases = test::logTextCases();
    // Every case goes in as the url inside a request object. The log is then read back line by
    // line in the same order, one line per record.
    for (const auto& c : cases) {
        nlohmann::ordered_json record;
        record["request"] = {{"url", c.outside}, {"method", "GET"}};
        History::instance().writeRecord(record);
    }
    std::istringstream lines(log());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        std::string doubled;
        // The expected text doubles every backslash and changes nothing else. It matches only when
        // the line holds no character the log's escaping would rewrite, apart from the backslashes
        // of JSON's own escapes.
        for (const char ch : line) doubled += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
        EXPECT_EQ(platform::escapedForLog(line), doubled) << line;
        EXPECT_EQ(test::jsonLineFault(line, c), "") << line;
        const auto read = nlohmann::json::parse(line).at("request").at("url").get<std::string>();
        // Valid UTF-8 reads back byte for byte. Other input reads back as valid UTF-8 holding at
        // least one U+FFFD, whose UTF-8 bytes are EF BF BD.
        if (test::isUtf8(c.outside)) {
            EXPECT_EQ(read, c.outside);
        } else {
            EXPECT_TRUE(test::isUtf8(read)) << read;
            EXPECT_NE(read.find("\xef\xbf\xbd"), std::string::npos) << read;
        }
    }
    // The escape is JSON's own, as a CSI, an override and a zero-width space show.
    EXPECT_NE(log().find(R"(\u009b0m\u202egpj.exe)"), std::string::npos) << log();
    EXPECT_NE(log().find(R"(pay\u200bpal)"), std::string::npos) << log();
}

TEST_F(HistoryTest, OpeningOnALaterDayStartsANewLog) {
    TempDir::write(dir.file("zantaro_history.log"), "yesterday\n");
    // A timestamp two days old makes the opening itself move the old log aside, before any record
    // is written, and then write a timestamp for today.
    writeLastDate(dir.path().string(), clock::nowMs() - 2 * kDayMs);
    History::instance().initHistoryWirter();
    History::instance().writeLogHistory("today");

    ASSERT_EQ(rotated().size(), 1u);
    EXPECT_EQ(TempDir::read(dir.file(rotated()[0])), "yesterday\n");
    EXPECT_EQ(log(), "today\n");
    EXPECT_TRUE(DateEqual(readLastDate(dir.path().string()), clock::nowMs()));
}

TEST_F(HistoryTest, TheFirstRecordAfterMidnightOpensTheNewLog) {
    History::instance().initHistoryWirter();
    History::instance().writeLogHistory("day one");
    // Advancing a whole day crosses local midnight. Only the first record after it moves the log;
    // the second goes into the new log.
    clock::advanceForTesting(kDayMs);
    History::instance().writeLogHistory("day two");
    History::instance().writeLogHistory("day two again");

    ASSERT_EQ(rotated().size(), 1u);
    EXPECT_EQ(TempDir::read(dir.file(rotated()[0])), "day one\n");
    EXPECT_EQ(log(), "day two\nday two again\n");
}

// The day changes at local midnight (here 17:00 UTC), and the earlier log is
// named by the local time of the change.
TEST_F(HistoryTest, TheLogChangesAtLocalMidnightAndTheOldOneIsNamedByTheTimeOfTheChange) {
    History::instance().initHistoryWirter();
    const int64_t midnight = nextLocalMidnightMs(clock::nowMs());
    // This puts the clock 2 s before the next local midnight, by advancing it by the gap between
    // that instant and now.
    clock::advanceForTesting(midnight - 2000 - clock::nowMs());
    History::instance().writeLogHistory("late evening");
    EXPECT_TRUE(rotated().empty());

    // The clock is now 1 s past midnight, so this record is the first of a new day and triggers
    // the move.
    clock::advanceForTesting(3000);
    History::instance().writeLogHistory("early morning");
    ASSERT_EQ(rotated().size(), 1u);
    const std::string name = rotated()[0];
    // The first 17 characters of the RFC 3339 text run through the minute and its colon. The name
    // must therefore match the local time of the change to the minute, while its seconds may
    // differ. The last six characters are the +07:00 offset.
    EXPECT_EQ(name.rfind("zantaro_history.log." + rfc3339Local(midnight).substr(0, 17), 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 6), "+07:00") << name;
    EXPECT_EQ(TempDir::read(dir.file(name)), "late evening\n");
    EXPECT_EQ(log(), "early morning\n");
    // The new timestamp lies in the minute after midnight: it is the time of the move, not of the
    // late-evening record.
    const int64_t stamp = readLastDate(dir.path().string());
    EXPECT_GE(stamp, midnight);
    EXPECT_LT(stamp, midnight + 60'000);
}

// When the log cannot be moved, the new day's records go on into it and the
// next day tries again.
TEST_F(HistoryTest, AFailedMoveKeepsTheRecordsAndIsTriedAgainTheNextDay) {
    History::instance().initHistoryWirter();
    History::instance().writeLogHistory("day one");
    clock::advanceForTesting(kDayMs);
    // A folder in the way of every name the move could take in the next minute.
    const int64_t now = clock::nowMs();
    // A move in any second of the next minute would need one of these 60 names, one per second
    // from now. With every name taken by a folder, the move fails and the record goes into the old
    // log.
    for (int64_t s = 0; s < 60; ++s)
        fs::create_directory(dir.file("zantaro_history.log." + rfc3339Local(now + s * 1000)));
    History::instance().writeLogHistory("day two");
    EXPECT_EQ(log(), "day one\nday two\n");

    // With the folders removed, the next day's first record moves the log, which now holds both
    // days.
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        if (entry.is_directory()) fs::remove(entry.path());
    }
    clock::advanceForTesting(kDayMs);
    History::instance().writeLogHistory("day three");
    ASSERT_EQ(rotated().size(), 1u);
    EXPECT_EQ(TempDir::read(dir.file(rotated()[0])), "day one\nday two\n");
    EXPECT_EQ(log(), "day three\n");
}

TEST_F(HistoryTest, ConcurrentFirstRecordsOfADayMoveTheLogOnce) {
    History::instance().initHistoryWirter();
    History::instance().writeLogHistory("before");
    clock::advanceForTesting(kDayMs);
    std::vector<std::thread> writers;
    // Eight threads each write 50 records of 40 copies of one letter, 'a' through 'h', right after
    // the day has changed, so all of them race to be the first record of the new day.
    for (int i = 0; i < 8; ++i) {
        writers.emplace_back([i] {
            for (int j = 0; j < 50; ++j) History::instance().writeLogHistory(std::string(40, 'a' + i));
        });
    }
    for (auto& w : writers) w.join();
    // A single moved log shows the move happened only once.
    EXPECT_EQ(rotated().size(), 1u);
    // Every record is one whole line.
    const std::string text = log();
    size_t lines = 0;
    // Each record must end in a newline and be exactly 40 characters long. A torn or interleaved
    // write would break either the length or the count of 400.
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(end - start, 40u);
        start = end + 1;
        ++lines;
    }
    EXPECT_EQ(lines, 400u);
}

TEST_F(HistoryTest, CleanHistoryLeavesAnEmptyLogAndTheTimestamp) {
    History::instance().initHistoryWirter();
    History::instance().writeLogHistory("one");
    clock::advanceForTesting(kDayMs);
    History::instance().writeLogHistory("two");
    // A file made by hand under the moved-log prefix is removed along with the real ones. A file
    // under any other name stays.
    TempDir::write(dir.file("zantaro_history.log.backup-by-hand"), "x");
    TempDir::write(dir.file("other.log"), "kept");
    ASSERT_FALSE(rotated().empty());

    History::instance().CleanHistory();
    EXPECT_TRUE(rotated().empty());
    EXPECT_EQ(log(), "");
    EXPECT_TRUE(fs::exists(dir.file("api.timestamp")));
    EXPECT_EQ(TempDir::read(dir.file("other.log")), "kept");
    // Writing still works after the clean, and the record starts the emptied log.
    History::instance().writeLogHistory("after");
    EXPECT_EQ(log(), "after\n");
}

TEST_F(HistoryTest, CleanHistoryLeavesTheTimestampAsItWasAndWorksBeforeAnyOpening) {
    // The timestamp is written directly and its bytes are saved, so the later check shows the
    // clean left it exactly as it was, even with no writer opened.
    writeLastDate(dir.path().string(), clock::nowMs() - 1000);
    const std::string stamp = TempDir::read(dir.file("api.timestamp"));
    TempDir::write(dir.file("zantaro_history.log"), "from an earlier run\n");
    History::instance().CleanHistory();  // no writer was open
    EXPECT_EQ(log(), "");
    EXPECT_EQ(TempDir::read(dir.file("api.timestamp")), stamp);
    // A record written without any opening still reaches the emptied log.
    History::instance().writeLogHistory("first");
    EXPECT_EQ(log(), "first\n");
}

TEST_F(HistoryTest, CleanHistoryWhileRecordsArriveTearsNoLine) {
    History::instance().initHistoryWirter();
    std::atomic<bool> done{false};
    std::vector<std::thread> writers;
    // Four threads write records nonstop while the main thread cleans 20 times. The flag stops
    // them, and they are joined before the log is read.
    for (int i = 0; i < 4; ++i) {
        writers.emplace_back([i, &done] {
            while (!done) History::instance().writeLogHistory(std::string(40, 'a' + i));
        });
    }
    for (int i = 0; i < 20; ++i) History::instance().CleanHistory();
    done = true;
    for (auto& w : writers) w.join();
    const std::string text = log();
    // Whatever text survived the last clean must still consist of whole 40-character lines, and no
    // clean may leave a moved log behind.
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(end - start, 40u);
        start = end + 1;
    }
    EXPECT_TRUE(rotated().empty());
}

TEST_F(HistoryTest, AnUnwritableFolderMeansNoHistoryAndNoCrash) {
    // The data file points into a folder that does not exist. Opening, writing and cleaning then
    // do nothing, and none of them creates the folder.
    Settings::instance().dataFilePath.set(dir.file("missing/CORESQ"));
    History::instance().initHistoryWirter();
    History::instance().writeLogHistory("dropped");
    History::instance().CleanHistory();
    EXPECT_FALSE(fs::exists(dir.file("missing")));
}

TEST_F(HistoryTest, AMalformedTimestampCountsAsNone) {
    // A timestamp that is not a number counts as none: the log stays in place as on a first
    // opening, and a fresh, positive timestamp replaces the bad one.
    TempDir::write(dir.file("api.timestamp"), "not a number");
    TempDir::write(dir.file("zantaro_history.log"), "kept\n");
    History::instance().initHistoryWirter();
    EXPECT_TRUE(rotated().empty());
    EXPECT_EQ(log(), "kept\n");
    EXPECT_GT(readLastDate(dir.path().string()), 0);
}

}  // namespace
}  // namespace zantaro::core
