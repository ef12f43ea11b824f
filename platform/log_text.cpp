#include "log_text.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <iterator>

namespace zantaro::platform {
namespace {

bool inRange(unsigned char byte, unsigned char low, unsigned char high) {
    return byte >= low && byte <= high;
}

// The length of the valid UTF-8 sequence at the start of `text`, or 0.
size_t sequenceLength(std::string_view text) {
    const auto at = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = at(0);
    size_t length = 0;
    unsigned char low = 0x80, high = 0xbf;  // the allowed second byte
    if (inRange(lead, 0xc2, 0xdf)) {
        length = 2;
    } else if (inRange(lead, 0xe0, 0xef)) {
        length = 3;
        if (lead == 0xe0) low = 0xa0;
        if (lead == 0xed) high = 0x9f;
    } else if (inRange(lead, 0xf0, 0xf4)) {
        length = 4;
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;
    } else {
        return 0;
    }
    if (text.size() < length || !inRange(at(1), low, high)) return 0;
    for (size_t i = 2; i < length; ++i)
        if (!inRange(at(i), 0x80, 0xbf)) return 0;
    return length;
}

// The code point that a valid sequence stands for.
char32_t decode(std::string_view sequence) {
    static constexpr unsigned char LeadBits[] = {0, 0, 0x1f, 0x0f, 0x07};
    char32_t point = static_cast<unsigned char>(sequence[0]) & LeadBits[sequence.size()];
    for (size_t i = 1; i < sequence.size(); ++i) point = (point << 6) | (static_cast<unsigned char>(sequence[i]) & 0x3f);
    return point;
}

struct CodePoints {
    char32_t first;
    char32_t last;
};

// What a line writes out, in ascending order: the C0 controls, DEL and the C1
// controls, the line and paragraph separators, and every default-ignorable
// code point (Default_Ignorable_Code_Point of Unicode 15.0, as its
// DerivedCoreProperties.txt lists it, neighbours joined), which a terminal
// draws as nothing or lets hide, join or reorder the text around it.
constexpr CodePoints WrittenOut[] = {
    {0x0000, 0x001f}, {0x007f, 0x009f},   {0x00ad, 0x00ad},   {0x034f, 0x034f},   {0x061c, 0x061c},
    {0x115f, 0x1160}, {0x17b4, 0x17b5},   {0x180b, 0x180f},   {0x200b, 0x200f},   {0x2028, 0x202e},
    {0x2060, 0x206f}, {0x3164, 0x3164},   {0xfe00, 0xfe0f},   {0xfeff, 0xfeff},   {0xffa0, 0xffa0},
    {0xfff0, 0xfff8}, {0x1bca0, 0x1bca3}, {0x1d173, 0x1d17a}, {0xe0000, 0xe0fff},
};
static_assert(
    [] {
        for (size_t i = 1; i < std::size(WrittenOut); ++i) {
            if (WrittenOut[i].first <= WrittenOut[i - 1].last) return false;
        }
        return true;
    }(),
    "the ranges ascend without overlapping: writtenOut searches them");

// Which blocks of 256 code points hold any of them: most text (Latin,
// Cyrillic, the CJK ideographs) lies in blocks that hold none.
constexpr auto BlocksWithAny = [] {
    std::array<bool, 0x1100> blocks{};
    for (const CodePoints& range : WrittenOut) {
        for (char32_t block = range.first >> 8; block <= range.last >> 8; ++block) blocks[block] = true;
    }
    return blocks;
}();

bool writtenOut(char32_t point) {
    if (!BlocksWithAny[point >> 8]) return false;
    const auto* range = std::lower_bound(std::begin(WrittenOut), std::end(WrittenOut), point,
                                         [](const CodePoints& held, char32_t value) { return held.last < value; });
    return range != std::end(WrittenOut) && range->first <= point;
}

void appendByte(std::string& out, unsigned char byte) {
    static constexpr char Hex[] = "0123456789abcdef";
    out += "\\x";
    out += Hex[byte >> 4];
    out += Hex[byte & 0xf];
}

void appendCodePoint(std::string& out, char32_t point) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    char digits[8];
    size_t count = 0;
    do {
        digits[count++] = Hex[point & 0xf];
        point >>= 4;
    } while (point != 0);
    out += "\\u{";
    for (size_t i = count; i < 4; ++i) out += '0';
    while (count > 0) out += digits[--count];
    out += '}';
}

// JSON's escape of a code point: \u and four lower-case hex digits; past
// U+FFFF, one for each half of its UTF-16 surrogate pair (RFC 8259, 7).
void appendJsonEscape(std::string& out, char32_t point) {
    static constexpr char Hex[] = "0123456789abcdef";
    const auto unit = [&](char32_t value) {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) out += Hex[(value >> shift) & 0xf];
    };
    if (point < 0x10000) return unit(point);
    point -= 0x10000;
    unit(0xd800 + (point >> 10));
    unit(0xdc00 + (point & 0x3ff));
}

// Whether a byte below 0x80 goes into the line as it is.
bool plainAscii(unsigned char byte) {
    return byte >= 0x20 && byte < 0x7f && byte != '\\';
}

}  // namespace

void appendEscapedForLog(std::string& out, std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        // Runs of plain ASCII, most lines whole, go in at once.
        size_t end = i;
        while (end < text.size() && plainAscii(static_cast<unsigned char>(text[end]))) ++end;
        out.append(text.substr(i, end - i));
        i = end;
        if (i == text.size()) break;

        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\\') {
            out += "\\\\";
            ++i;
        } else if (byte < 0x80) {
            appendCodePoint(out, byte);
            ++i;
        } else if (const size_t length = sequenceLength(text.substr(i)); length == 0) {
            appendByte(out, byte);
            ++i;
        } else {
            const std::string_view sequence = text.substr(i, length);
            const char32_t point = decode(sequence);
            if (writtenOut(point)) {
                appendCodePoint(out, point);
            } else {
                out.append(sequence);
            }
            i += length;
        }
    }
}

std::string escapedJsonForLog(std::string_view json) {
    std::string out;
    out.reserve(json.size());
    for (size_t i = 0; i < json.size();) {
        size_t end = i;
        while (end < json.size() && static_cast<unsigned char>(json[end]) < 0x7f) ++end;
        out.append(json.substr(i, end - i));
        i = end;
        if (i == json.size()) break;

        const size_t length = json[i] == '\x7f' ? 1 : sequenceLength(json.substr(i));
        if (length == 0) {
            out += "\xef\xbf\xbd";  // U+FFFD
            ++i;
            continue;
        }
        const std::string_view sequence = json.substr(i, length);
        const char32_t point = length == 1 ? U'\x7f' : decode(sequence);
        if (writtenOut(point)) {
            appendJsonEscape(out, point);
        } else {
            out.append(sequence);
        }
        i += length;
    }
    return out;
}

std::string escapedForLog(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    appendEscapedForLog(escaped, text);
    return escaped;
}

std::string lineTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    const size_t length = std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S ", &local);
    return std::string(text, length);
}

}  // namespace zantaro::platform
