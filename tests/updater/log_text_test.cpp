// What of a line from outside reaches root's log raw: a table of bytes in
// and the text written.
#include "log_text.h"

#include <gtest/gtest.h>

namespace zantaro::updater {
namespace {

TEST(LogText, NoControlCharacterReachesTheLogRaw) {
    const struct {
        const char* name;
        std::string line;
        std::string written;
    } cases[] = {
        {"plain text", "pid 12 runs /opt/zantaro/bin/zantaro", "pid 12 runs /opt/zantaro/bin/zantaro"},
        {"a newline and ESC", "a\n[OSLOG] done\x1b[2J", "a\\x0a[OSLOG] done\\x1b[2J"},
        {"a backslash is doubled", "a\\x0a", "a\\\\x0a"},
        {"DEL", "a\x7f", "a\\x7f"},
        {"CSI as one byte", "/tmp/\x9b" "31m", "/tmp/\\x9b31m"},
        {"CSI in UTF-8", "/tmp/\xc2\x9b" "31m", "/tmp/\\xc2\\x9b31m"},
        {"the first and last C1 in UTF-8", "\xc2\x80\xc2\x9f", "\\xc2\\x80\\xc2\\x9f"},
        {"no-break space and letters stay", "caf\xc3\xa9\xc2\xa0\xe2\x82\xac", "caf\xc3\xa9\xc2\xa0\xe2\x82\xac"},
        {"a character whose last byte is 0x9b stays", "\xc3\x9b", "\xc3\x9b"},
        {"a four-byte character stays", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        {"a sequence cut short", "a\xc3", "a\\xc3"},
        {"an overlong form", "\xc0\xaf", "\\xc0\\xaf"},
        {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(escapedForLog(c.line), c.written) << c.name;
}

}  // namespace
}  // namespace zantaro::updater
