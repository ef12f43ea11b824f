// The characters a log line writes out, against the Unicode data Debian
// ships (the unicode-data package): every default-ignorable code point and
// the controls, and nothing else, in a line and in a line of JSON.
#include "log_text.h"
#include "support/log_text_cases.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace zantaro::platform {
namespace {

constexpr const char* kDerivedCoreProperties = "/usr/share/unicode/DerivedCoreProperties.txt";

// Default_Ignorable_Code_Point as the file lists it, one flag per code point.
std::vector<bool> defaultIgnorables(std::ifstream& file) {
    std::vector<bool> ignorable(0x110000, false);
    const std::regex entry(R"(^([0-9A-F]{4,6})(?:\.\.([0-9A-F]{4,6}))?\s*;\s*Default_Ignorable_Code_Point\b)");
    std::string line;
    std::smatch match;
    while (std::getline(file, line)) {
        if (!std::regex_search(line, match, entry)) continue;
        const auto first = std::stoul(match[1].str(), nullptr, 16);
        const auto last = match[2].matched ? std::stoul(match[2].str(), nullptr, 16) : first;
        for (auto point = first; point <= last; ++point) ignorable[point] = true;
    }
    return ignorable;
}

TEST(LogText, EveryDefaultIgnorableCodePointAndTheControlsAndNothingElseAreWrittenOut) {
    std::ifstream file(kDerivedCoreProperties);
    ASSERT_TRUE(file) << kDerivedCoreProperties << " is missing: scripts/install-deps.sh installs unicode-data";
    const std::vector<bool> ignorable = defaultIgnorables(file);
    ASSERT_TRUE(ignorable[0x200b] && ignorable[0xe0001] && !ignorable[0x41]) << "the file did not read";

    size_t writtenOut = 0;
    std::vector<std::string> wrong;
    for (char32_t point = 0; point < 0x110000; ++point) {
        if (point >= 0xd800 && point <= 0xdfff) continue;  // no character: not UTF-8
        if (point == '\\') continue;                       // doubled, not written out
        const bool control = point < 0x20 || (point >= 0x7f && point <= 0x9f);
        const bool expected = control || point == 0x2028 || point == 0x2029 || ignorable[point];
        const std::string character = test::utf8Of(point);
        const std::string line = escapedForLog(character);
        const bool escaped = line != character;
        if (escaped != expected) {
            wrong.push_back(line);
            continue;
        }
        if (!expected || point < 0x20) continue;
        ++writtenOut;
        // In JSON, the same characters stand as escapes that read back as
        // the character; past U+FFFF as a surrogate pair.
        const std::string json = escapedJsonForLog("\"" + character + "\"");
        ASSERT_EQ(json.find_first_not_of("\"\\0123456789abcdefu"), std::string::npos) << json;
        EXPECT_EQ(nlohmann::json::parse(json).get<std::string>(), character) << json;
    }
    std::string some;
    for (size_t i = 0; i < std::min<size_t>(wrong.size(), 20); ++i) some += " " + wrong[i];
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " characters against the property, among them:" << some;
    EXPECT_GT(writtenOut, 4000u);  // the tag block alone holds 4,096
}

}  // namespace
}  // namespace zantaro::platform
