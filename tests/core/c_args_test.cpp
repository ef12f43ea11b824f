/*
 * Checks the helpers that turn C-style arguments into C++ values. copyText copies at most a 64-bit
 * length of bytes, stopping at the first NUL. copyFourByteText reads a fixed four bytes.
 * returnText hands back NUL-terminated text the caller releases with free. portFromIndex maps an
 * argument onto a port relative to a start port.
 */
#include "c_args.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace zantaro::core {
namespace {

struct TextCase {
    const char* name;
    std::string bytes;
    int64_t length;
    std::string expected;
};

TEST(CopyText, FollowsTheBoundaryRules) {
    // The length is cut to 32 bits before use: 2^31 + 3 turns negative and gives empty text, while
    // 2^32 + 3 becomes 3 and gives "hel".
    const TextCase cases[] = {
        {"plain", "hello", 5, "hello"},
        {"length shorter than the buffer", "hello", 3, "hel"},
        {"NUL in the middle cuts the text", std::string("he\0lo", 5), 5, "he"},
        {"NUL first gives the empty text", std::string("\0abc", 4), 4, ""},
        {"length 0", "hello", 0, ""},
        {"negative length", "hello", -1, ""},
        {"length 2^31 + 3 wraps to a negative 32-bit count", "hello", (int64_t{1} << 31) + 3, ""},
        {"length 2^32 + 3 wraps to the 32-bit count 3", "hello", (int64_t{1} << 32) + 3, "hel"},
        {"utf-8 kept byte for byte", "Ha N\xe1\xbb\x99i", 8, "Ha N\xe1\xbb\x99i"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(copyText(c.bytes.data(), c.length), c.expected) << c.name;
    }
    // A null pointer gives the empty text even with a positive length.
    EXPECT_EQ(copyText(nullptr, 5), "");
}

TEST(CopyText, OwnsItsCopy) {
    char buffer[] = "token";
    std::string copy = copyText(buffer, 5);
    // Changing the source after the call must not show in the result.
    buffer[0] = 'X';
    EXPECT_EQ(copy, "token");
}

TEST(CopyFourByteText, ReadsExactlyFourBytes) {
    EXPECT_EQ(copyFourByteText("socks5"), "sock");
    EXPECT_EQ(copyFourByteText("http"), "http");
    EXPECT_EQ(copyFourByteText("ht"), "ht");  // the NUL after "ht" ends the text
    EXPECT_EQ(copyFourByteText(nullptr), "");
}

TEST(ReturnText, IsNulTerminatedAndFreeable) {
    char* text = returnText("null");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "null");
    std::free(text);
}

TEST(PortIndexRule, MapsIndexesIntoTheRange) {
    struct Case {
        // An argument below startPort is an offset added to it, as 59999 with 60000 gives 119999.
        // One at or above is already a port and comes back unchanged.
        int64_t argument, startPort, expected;
    } cases[] = {
        {2, 60000, 60002},      {60002, 60000, 60002}, {60000, 60000, 60000},
        {0, 60000, 60000},      {70000, 60000, 70000}, {5, 0, 5},  // before any SetSetting
        {59999, 60000, 119999},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(portFromIndex(c.argument, c.startPort), c.expected) << c.argument << " with start " << c.startPort;
    }
}

}  // namespace
}  // namespace zantaro::core
