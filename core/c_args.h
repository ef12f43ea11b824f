// How values cross the C boundary: texts as pointer + length, 4-byte texts,
// returned texts, and the port index rule.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zantaro::core {

// Copies `length` bytes (taken as a signed 32-bit count) and cuts the text at
// its first NUL. A null pointer or a length of 0 or less gives the empty text.
std::string copyText(const char* bytes, int64_t length);

// Exactly the first 4 bytes behind the pointer, cut at a NUL among them.
std::string copyFourByteText(const char* bytes);

// A block from malloc holding `text` and a NUL; the caller frees it.
char* returnText(std::string_view text);

// A port below the start port is an index into the range; others are ports.
int64_t portFromIndex(int64_t portOrIndex, int64_t startPort);

}  // namespace zantaro::core
