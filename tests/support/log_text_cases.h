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
        // Every default-ignorable code point is written out: drawn as nothing,
        // each can hide text or make two names look alike.
        {"tag characters that spell hidden text", "ok\xf3\xa0\x80\x81\xf3\xa0\x80\xa0\xf3\xa0\x81\xb2\xf3\xa0\x81\xbf",
         "ok\\u{E0001}\\u{E0020}\\u{E0072}\\u{E007F}"},
        {"a soft hyphen and the combining grapheme joiner", "pay\xc2\xadpal\xcd\x8f", "pay\\u{00AD}pal\\u{034F}"},
        {"the Hangul fillers", "\xe1\x85\x9f\xe1\x85\xa0\xe3\x85\xa4\xef\xbe\xa0",
         "\\u{115F}\\u{1160}\\u{3164}\\u{FFA0}"},
        {"the Mongolian vowel separator", "a\xe1\xa0\x8e" "b", "a\\u{180E}b"},
        {"variation selectors, the first and last of both blocks",
         "a\xef\xb8\x80\xef\xb8\x8f\xf3\xa0\x84\x80\xf3\xa0\x87\xaf",
         "a\\u{FE00}\\u{FE0F}\\u{E0100}\\u{E01EF}"},
        {"the neighbours of the default-ignorables stay",
         "\xc2\xac\xc2\xae\xe1\x85\xa1\xe3\x85\xa5\xef\xb8\x90\xef\xbe\xa1",
         "\xc2\xac\xc2\xae\xe1\x85\xa1\xe3\x85\xa5\xef\xb8\x90\xef\xbe\xa1"},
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

// The code points a row's written text writes out as \u{NNNN}, in order
// (a doubled backslash is the row's own text, not an escape): what a line of
// JSON holds as JSON escapes instead.
inline std::vector<char32_t> writtenOutCodePoints(std::string_view written) {
    std::vector<char32_t> points;
    for (size_t i = 0; i + 1 < written.size(); ++i) {
        if (written[i] != '\\') continue;
        if (written[i + 1] == '\\') {
            ++i;
        } else if (written.substr(i + 1, 2) == "u{") {
            const size_t end = written.find('}', i);
            const std::string digits(written.substr(i + 3, end - i - 3));
            points.push_back(static_cast<char32_t>(std::stoul(digits, nullptr, 16)));
            i = end;
        }
    }
    return points;
}

// A code point as JSON writes it escaped: \u and four lower-case hex digits,
// past U+FFFF those of each half of its surrogate pair.
inline std::string jsonEscape(char32_t point) {
    const auto unit = [](char32_t value) {
        static constexpr char Hex[] = "0123456789abcdef";
        std::string text = "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) text += Hex[(value >> shift) & 0xf];
        return text;
    };
    if (point < 0x10000) return unit(point);
    return unit(0xd800 + ((point - 0x10000) >> 10)) + unit(0xdc00 + ((point - 0x10000) & 0x3ff));
}

// A code point in UTF-8.
inline std::string utf8Of(char32_t point) {
    std::string out;
    if (point < 0x80) return std::string(1, static_cast<char>(point));
    if (point < 0x800) {
        out += static_cast<char>(0xc0 | (point >> 6));
    } else {
        if (point < 0x10000) {
            out += static_cast<char>(0xe0 | (point >> 12));
        } else {
            out += static_cast<char>(0xf0 | (point >> 18));
            out += static_cast<char>(0x80 | ((point >> 12) & 0x3f));
        }
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3f));
    }
    out += static_cast<char>(0x80 | (point & 0x3f));
    return out;
}

// What a line of JSON does wrong with the characters of a row, or nothing:
// each that the row writes out, from DEL up, must stand as its JSON escape
// and nowhere raw, to show safely. Below DEL a JSON writer escapes in its own
// way.
inline std::string jsonLineFault(std::string_view line, const LogTextCase& c) {
    for (const char32_t point : writtenOutCodePoints(c.written)) {
        if (point < 0x7f) continue;
        if (line.find(jsonEscape(point)) == std::string_view::npos) return "no " + jsonEscape(point);
        if (line.find(utf8Of(point)) != std::string_view::npos) return "a raw " + jsonEscape(point);
    }
    return {};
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
