/*
 * Converts values that cross the C boundary: bounded copies of caller bytes into strings, malloc'd
 * NUL-ended copies handed back to the caller, and the rule that turns an index into a port.
 */
#include "c_args.h"

#include <cstdlib>
#include <cstring>

namespace zantaro::core {

std::string copyText(const char* bytes, int64_t length) {
    // Only the low 32 bits count: a length of 4294967301 becomes 5, and one of 2147483648 turns
    // negative and yields the empty text.
    const auto count = static_cast<int32_t>(length);
    if (bytes == nullptr || count <= 0) return {};
    const void* nul = std::memchr(bytes, '\0', static_cast<size_t>(count));
    // With "ab\0cd" and length 5 the NUL sits at offset 2, so the text is "ab".
    const size_t used = nul ? static_cast<size_t>(static_cast<const char*>(nul) - bytes) : static_cast<size_t>(count);
    return std::string(bytes, used);
}

std::string copyFourByteText(const char* bytes) {
    if (bytes == nullptr) return {};
    // Stop at a NUL without touching the bytes after it.
    size_t used = 0;
    while (used < 4 && bytes[used] != '\0') ++used;
    return std::string(bytes, used);
}

char* returnText(std::string_view text) {
    auto* block = static_cast<char*>(std::malloc(text.size() + 1));
    // When allocation fails, the caller gets null instead of a text.
    if (block == nullptr) return nullptr;
    std::memcpy(block, text.data(), text.size());
    block[text.size()] = '\0';
    return block;
}

int64_t portFromIndex(int64_t portOrIndex, int64_t startPort) {
    // With start port 8000, 3 maps to 8003, while 8005 stays 8005.
    return portOrIndex < startPort ? startPort + portOrIndex : portOrIndex;
}

}  // namespace zantaro::core
