/*
 * Decodes standard base64 one four-character quad at a time. Each digit's six bits are packed into
 * a 24-bit word, and one to three bytes are taken from it. The first character that breaks the
 * alphabet, the length or the padding rules ends decoding with an error naming its index.
 */
#include "utils/base64.h"

#include <array>
#include <cstdint>

namespace zantaro::core {
namespace {

constexpr int kNotInAlphabet = -1;

constexpr std::array<int, 256> decodingTable() {
    std::array<int, 256> table{};
    for (auto& entry : table) entry = kNotInAlphabet;
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t i = 0; i < alphabet.size(); ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
    return table;
}

constexpr auto kTable = decodingTable();

Expected<std::string, std::string> illegalAt(size_t index) {
    return Unexpected{"illegal base64 data at input byte " + std::to_string(index)};
}

}  // namespace

Expected<std::string, std::string> decodeBase64(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (size_t quad = 0; quad < text.size(); quad += 4) {
        uint32_t bits = 0;
        int digits = 0;
        for (size_t i = quad; i < quad + 4; ++i) {
            // Input whose length is not a multiple of four fails at its length: "QQ" reports byte
            // 2.
            if (i >= text.size()) return illegalAt(text.size());
            const char c = text[i];
            if (c == '=') {
                // Padding only ends the last quad, after at least two digits,
                // and fills it to the end.
                const bool fits =
                    i + (4 - (i - quad)) == text.size() && digits >= 2 && (i - quad == 3 || text[i + 1] == '=');
                // For "QQ==", the '=' at 2 leaves two slots that reach size 4 after two digits,
                // and the next is '=', so it fits; "QQ=A" fails at 2.
                if (!fits) return illegalAt(i);
                break;
            }
            const int value = kTable[static_cast<unsigned char>(c)];
            if (value == kNotInAlphabet) return illegalAt(i);
            // Digit n fills the six bits below bit 24-6n: "QQ" gives 16<<18 | 16<<12 = 0x410000,
            // whose top byte is 0x41.
            bits |= static_cast<uint32_t>(value) << (18 - 6 * digits);
            ++digits;
        }
        out.push_back(static_cast<char>(bits >> 16));
        // Two digits carry one byte, three carry two and four carry three, so a quad shortened by
        // padding emits only those.
        if (digits >= 3) out.push_back(static_cast<char>((bits >> 8) & 0xFF));
        if (digits == 4) out.push_back(static_cast<char>(bits & 0xFF));
    }
    return out;
}

}  // namespace zantaro::core
