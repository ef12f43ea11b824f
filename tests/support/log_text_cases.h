// Outside bytes and the text a log line carries for them: one table for
// every log that writes outside text (the core's, the updater's, the
// application's terminal lines and the request history).
#pragma once

#include <string>
#include <string_view>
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

// Whether `text` is UTF-8 throughout (RFC 3629: no overlong forms, no
// surrogates, nothing past U+10FFFF): only such text stands in a JSON reply,
// a JSON record or a QString as it is; other bytes arrive as U+FFFD.
inline bool isUtf8(std::string_view text) {
    const auto at = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = at(i);
        size_t length = 1;
        unsigned char low = 0x80, high = 0xbf;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            low = lead == 0xe0 ? 0xa0 : low;
            high = lead == 0xed ? 0x9f : high;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            low = lead == 0xf0 ? 0x90 : low;
            high = lead == 0xf4 ? 0x8f : high;
        } else {
            return false;
        }
        if (i + length > text.size() || at(i + 1) < low || at(i + 1) > high) return false;
        for (size_t k = 2; k < length; ++k) {
            if (at(i + k) < 0x80 || at(i + k) > 0xbf) return false;
        }
        i += length;
    }
    return true;
}

}  // namespace zantaro::test
