// Byte strings for wire-format tables.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace zantaro::test {

// Each value keeps only its low byte as one char, so 0x1ff and -1 both become 0xff.
inline std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int value : values) out.push_back(static_cast<char>(value));
    return out;
}

// Two lowercase hex digits per byte, split by single spaces, for readable failure messages: bytes
// 0x01 and 0xab give "01 ab".
inline std::string hex(const std::string& data) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : data) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
        out.push_back(' ');
    }
    // Drops the space after the last byte; an empty input gives an empty string.
    if (!out.empty()) out.pop_back();
    return out;
}

}  // namespace zantaro::test
