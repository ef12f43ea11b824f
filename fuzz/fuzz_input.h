// What every fuzz target shares: the input as text, and a check that stops
// the run loudly when a parser breaks its own promise about the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace zantaro::fuzz {

inline std::string_view text(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The input cut in two at a point its first byte chooses: for readers fed
// in more than one read.
inline std::pair<std::string_view, std::string_view> split(std::string_view input) {
    if (input.empty()) return {};
    size_t at = static_cast<unsigned char>(input[0]) % input.size();
    input.remove_prefix(1);
    at = at > input.size() ? input.size() : at;
    return {input.substr(0, at), input.substr(at)};
}

}  // namespace zantaro::fuzz

#define FUZZ_CHECK(condition)                                                        \
    do {                                                                             \
        if (!(condition)) {                                                          \
            std::fprintf(stderr, "%s:%d: broken promise: %s\n", __FILE__, __LINE__, \
                         #condition);                                                \
            std::abort();                                                            \
        }                                                                            \
    } while (0)
