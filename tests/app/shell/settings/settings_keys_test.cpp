// The declaration tables read back through a real settings file: each key as
// it stands in the file, its default, its bounds (a stored value past one
// reads as that bound) or its choices, and an unusable value read as the
// default without anything in the file being lost.
#include "app/shell/shell_fixture.h"
#include "shell/settings/settings_store.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace zantaro::shell::settings {
namespace {

using namespace std::chrono_literals;

// Each test starts from the fresh home folder the shell fixture gives it. file() names the INI
// file that read and write use inside that home.
class SettingsFile : public test::ShellTest {
protected:
    std::filesystem::path file() const { return home.path() / "config" / "Zantaro" / "Zantaro.conf"; }

    // A settings file as an earlier run (or the user) left it. Each one has a
    // time of its own: Qt reads a file again only when its size or time moved.
    void store(const char* key, const std::string& text) {
        // The config folder may not exist yet, because a fresh home holds nothing and a read
        // creates nothing.
        std::filesystem::create_directories(file().parent_path());
        // Replaces the whole file with the one key under the General group, so nothing from an
        // earlier store survives.
        test::TempDir::write(file().string(), "[General]\n" + std::string(key) + "=" + text + "\n");
        // edits_ grows by one on each call, so each stored file is dated one second after the
        // last. The new text is then seen even when two stores have the same size and land within
        // one clock tick.
        std::filesystem::last_write_time(file(), std::filesystem::file_time_type::clock::now() + ++edits_ * 1s);
    }

    // The file's raw text, used to check what write put there and that reads leave it as it was.
    std::string contents() const { return test::TempDir::read(file().string()); }

private:
    // The number of stores so far, which is also the number of seconds added to the file's time.
    int edits_ = 0;
};

// One integer setting: the key expected in the file, the value read when nothing usable is stored,
// and the inclusive bounds that a stored value is clamped to when read.
struct IntegerRow {
    IntegerSetting setting;
    const char* key;
    qint64 fallback;
    qint64 lowest;
    qint64 highest;
};

const IntegerRow kIntegers[] = {
    {startPort, "SETTING-START-PORT", 60000, 1, 65535},
    {limitPort, "SETTING-LIMIT-PORT", 20, 0, 65535},
    {refreshTime, "SETTING-REFRESH-TIME", 50, 1, 3000},
    {limitRefresh, "SETTING-LIMIT-REFRESH", 0, -1, 999999},
    {httpPort, "SETTING-HTTP-PORT", 10101, 1, 65535},
};

TEST_F(SettingsFile, EachIntegerReadsItsDefaultAndStaysWithinItsBounds) {
    for (const IntegerRow& row : kIntegers) {
        SCOPED_TRACE(row.key);
        EXPECT_STREQ(row.setting.key, row.key);
        std::filesystem::remove(file());
        // With no file, a read gives the fallback.
        EXPECT_EQ(read(row.setting), row.fallback) << "missing";
        EXPECT_FALSE(std::filesystem::exists(file())) << "a read creates nothing";

        // write creates the file and stores the number as plain decimal text under the row's key.
        write(row.setting, 123);
        EXPECT_NE(contents().find(std::string(row.key) + "=123\n"), std::string::npos) << contents();
        EXPECT_EQ(read(row.setting), 123);

        struct Stored {
            std::string text;
            qint64 reads;
        };
        // For the start port, with bounds 1 and 65535: -999 reads 1 and 65536 reads 65535. The two
        // 64-bit extremes clamp the same way, while 12.5, words and an empty text all read 60000.
        std::vector<Stored> cases = {
            {"0", row.fallback},  // a stored 0 is the default
            {std::to_string(row.highest), row.highest},
            {std::to_string(row.lowest - 1000), row.lowest},
            {std::to_string(row.highest + 1), row.highest},
            {"9223372036854775807", row.highest},
            {"-9223372036854775808", row.lowest},
            {"not a number", row.fallback},
            {"12.5", row.fallback},
            {"", row.fallback},
        };
        // When the lowest bound is 0, a stored 0 is already the first case and reads as the
        // default. The bound itself is therefore checked only when it is not 0.
        if (row.lowest != 0) cases.push_back({std::to_string(row.lowest), row.lowest});
        for (const Stored& c : cases) {
            // Each case rewrites the file with a later time, so the next read sees the new text.
            store(row.key, c.text);
            EXPECT_EQ(read(row.setting), c.reads) << "stored \"" << c.text << "\"";
            // Reading changes nothing in the file: what the user wrote stays.
            EXPECT_EQ(contents(), "[General]\n" + std::string(row.key) + "=" + c.text + "\n");
        }
    }
}

// The duplicate window is a choice setting. A missing key reads 2, and so does any stored text
// other than exactly 2, 4 or 6, negatives and words included.
TEST_F(SettingsFile, TheDuplicateWindowIsOneOfItsChoicesElseTheDefault) {
    EXPECT_STREQ(duplicateProxyHours.key, "SETTING-TIME-DUPLICATE-PROXY");
    EXPECT_EQ(read(duplicateProxyHours), 2);
    EXPECT_EQ(std::vector<qint64>(duplicateProxyHours.choices.begin(), duplicateProxyHours.choices.end()),
              (std::vector<qint64>{2, 4, 6}));
    struct Stored {
        const char* text;
        qint64 reads;
    };
    for (const Stored& c : {Stored{"2", 2}, Stored{"4", 4}, Stored{"6", 6}, Stored{"0", 2}, Stored{"1", 2},
                            Stored{"3", 2}, Stored{"5", 2}, Stored{"8", 2}, Stored{"-4", 2}, Stored{"four", 2}}) {
        store(duplicateProxyHours.key, c.text);
        EXPECT_EQ(read(duplicateProxyHours), c.reads) << "stored " << c.text;
    }
    // A choice is written as its number.
    write(duplicateProxyHours, 6);
    EXPECT_NE(contents().find("SETTING-TIME-DUPLICATE-PROXY=6\n"), std::string::npos) << contents();
}

struct BoolRow {
    BoolSetting setting;
    const char* key;
};

const BoolRow kBools[] = {
    {autoLaunch, "SETTING-AUTO-LAUNCH"},
    {autoRefresh, "SETTING-AUTO-REFRESH"},
    {authProxy, "SETTING-AUTH-PROXY"},
    {duplicateProxy, "SETTING-DUPLICATE-PROXY"},
};

// Each switch reads false when the key is missing, when it is stored as false and when it is
// stored empty. write stores true as the text true.
TEST_F(SettingsFile, EachSwitchIsOffUntilStoredOn) {
    for (const BoolRow& row : kBools) {
        SCOPED_TRACE(row.key);
        EXPECT_STREQ(row.setting.key, row.key);
        std::filesystem::remove(file());
        EXPECT_FALSE(read(row.setting));
        write(row.setting, true);
        EXPECT_NE(contents().find(std::string(row.key) + "=true\n"), std::string::npos) << contents();
        EXPECT_TRUE(read(row.setting));
        store(row.key, "false");
        EXPECT_FALSE(read(row.setting));
        store(row.key, "");
        EXPECT_FALSE(read(row.setting));
    }
}

// fallback is what a missing or empty value reads. When choices are listed, any other stored text
// also reads the fallback.
struct TextRow {
    TextSetting setting;
    const char* key;
    const char* fallback;
    std::vector<const char*> choices;  // none: any text
};

const TextRow kTexts[] = {
    {authProxyUser, "USERNAME-AUTH-PROXY", "", {}},
    {serverTech, "SETTING-SERVER-TECH", "sock", {"sock", "http"}},
    {clientTech, "SETTING-CLIENT-TECH", "http", {"sock", "http"}},
    {ipFormat, "SETTING-IP-FORMAT", "127.0.0.1:%d", {}},
    {skipVersion, "KEY_SAVE_SKIP_VERSION", "", {}},
    {nextVersionUpdate, "NEXT_VERSION_UPDATE", "", {}},
    {keptForwardsOwner, "KEY_SAVE_KEPT_FORWARDS_OWNER", "", {}},
};

TEST_F(SettingsFile, EachTextReadsItsDefaultWhenEmptyAndKeepsToItsChoices) {
    for (const TextRow& row : kTexts) {
        SCOPED_TRACE(row.key);
        EXPECT_STREQ(row.setting.key, row.key);
        const QString fallback = QString::fromLatin1(row.fallback);
        std::filesystem::remove(file());
        EXPECT_EQ(read(row.setting), fallback) << "missing";
        store(row.key, "");
        EXPECT_EQ(read(row.setting), fallback) << "empty";

        // Every row is given the same text. The file keeps it as written, but a setting with
        // choices reads it back as its fallback, since it is none of them.
        write(row.setting, QStringLiteral("192.168.1.7:%d"));
        EXPECT_NE(contents().find(std::string(row.key) + "=192.168.1.7:%d\n"), std::string::npos) << contents();
        EXPECT_EQ(read(row.setting), row.choices.empty() ? QStringLiteral("192.168.1.7:%d") : fallback);
        for (const char* choice : row.choices) {
            store(row.key, choice);
            EXPECT_EQ(read(row.setting), QString::fromLatin1(choice));
        }
        // Only the exact text is a choice.
        for (const char* other : {"SOCKS5", "HTTP", "Sock"}) {
            // Case counts: HTTP and Sock are not http or sock. Rows with choices read their
            // fallback, and rows without choices read the text unchanged.
            store(row.key, other);
            EXPECT_EQ(read(row.setting), row.choices.empty() ? QString::fromLatin1(other) : fallback) << other;
        }
    }
}

}  // namespace
}  // namespace zantaro::shell::settings
