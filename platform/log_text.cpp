#include "log_text.h"


namespace zantaro::updater {
namespace {

bool inRange(unsigned char byte, unsigned char low, unsigned char high) {
    return byte >= low && byte <= high;
}

// The length of the valid UTF-8 sequence at the start of `text`, or 0
// (RFC 3629: no overlong forms, no surrogates, nothing past U+10FFFF).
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

void appendEscaped(std::string& out, unsigned char byte) {
    static constexpr char Hex[] = "0123456789abcdef";
    out += "\\x";
    out += Hex[byte >> 4];
    out += Hex[byte & 0xf];
}

}  // namespace

std::string escapedForLog(std::string_view line) {
    std::string escaped;
    escaped.reserve(line.size());
    for (size_t i = 0; i < line.size();) {
        const auto byte = static_cast<unsigned char>(line[i]);
        if (byte == '\\') {
            escaped += "\\\\";
            ++i;
        } else if (byte < 0x20 || byte == 0x7f) {
            appendEscaped(escaped, byte);
            ++i;
        } else if (byte < 0x80) {
            escaped += line[i++];
        } else if (const size_t length = sequenceLength(line.substr(i)); length == 0) {
            appendEscaped(escaped, byte);
            ++i;
        } else {
            // U+0080-U+009F are C2 80 to C2 9F.
            const bool control = byte == 0xc2 && static_cast<unsigned char>(line[i + 1]) <= 0x9f;
            for (size_t k = 0; k < length; ++k) {
                if (control) {
                    appendEscaped(escaped, static_cast<unsigned char>(line[i + k]));
                } else {
                    escaped += line[i + k];
                }
            }
            i += length;
        }
    }
    return escaped;
}

}  // namespace zantaro::updater
