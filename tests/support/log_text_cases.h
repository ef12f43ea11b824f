// Outside bytes and the text a log line carries for them: one table for
// every log that writes outside text (the core's, the updater's).
#pragma once

#include <string>
#include <vector>

namespace zantaro::test {

struct LogTextCase {
    const char* name;
    std::string outside;
    std::string written;
};

inline std::vector<LogTextCase> logTextCases() {
    using namespace std::string_literals;
    return {
        {"plain text", "GET http://example.com:8080/a?b=c", "GET http://example.com:8080/a?b=c"},
        {"a request target that paints and reverses",
         "no usable destination in http://evil\x1b[31mRED\xc2\x9b" "0m\xe2\x80\xae" "gpj.exe",
         "no usable destination in http://evil\\u{001B}[31mRED\\u{009B}0m\\u{202E}gpj.exe"},
        {"a newline and a carriage return", "a\n[OSLOG] done\rx", "a\\u{000A}[OSLOG] done\\u{000D}x"},
        {"NUL, tab and DEL", "a\0b\tc\x7f"s, "a\\u{0000}b\\u{0009}c\\u{007F}"},
        {"a backslash is doubled", "a\\x0a\\u{000A}", "a\\\\x0a\\\\u{000A}"},
        {"CSI as one byte", "/tmp/\x9b" "31m", "/tmp/\\x9b31m"},
        {"the first and last C1 in UTF-8", "\xc2\x80\xc2\x9f", "\\u{0080}\\u{009F}"},
        {"zero-width characters", "pay\xe2\x80\x8bpal\xe2\x80\x8d\xe2\x80\x8f",
         "pay\\u{200B}pal\\u{200D}\\u{200F}"},
        {"embeddings and overrides", "\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad\xe2\x80\xae",
         "\\u{202A}\\u{202B}\\u{202C}\\u{202D}\\u{202E}"},
        {"isolates", "\xe2\x81\xa6x\xe2\x81\xa7y\xe2\x81\xa8z\xe2\x81\xa9", "\\u{2066}x\\u{2067}y\\u{2068}z\\u{2069}"},
        {"line and paragraph separators", "a\xe2\x80\xa8" "b\xe2\x80\xa9", "a\\u{2028}b\\u{2029}"},
        {"a byte order mark and the Arabic letter mark", "\xef\xbb\xbf" "a\xd8\x9c", "\\u{FEFF}a\\u{061C}"},
        {"their neighbours stay", "\xe2\x80\x8a\xe2\x80\x90\xe2\x80\xaf\xe2\x80\xb0",
         "\xe2\x80\x8a\xe2\x80\x90\xe2\x80\xaf\xe2\x80\xb0"},
        {"letters, a no-break space and a sign stay", "caf\xc3\xa9\xc2\xa0\xe2\x82\xac",
         "caf\xc3\xa9\xc2\xa0\xe2\x82\xac"},
        {"a character whose last byte is 0x9b stays", "\xc3\x9b", "\xc3\x9b"},
        {"a four-byte character stays", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        {"a sequence cut short", "a\xc3", "a\\xc3"},
        {"a three-byte sequence cut short before ESC", "\xe2\x80\x1b", "\\xe2\\x80\\u{001B}"},
        {"an overlong form", "\xc0\xaf", "\\xc0\\xaf"},
        {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
    };
}

}  // namespace zantaro::test
