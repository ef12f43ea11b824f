// The bytes the bulk destination sends and expects: byte i of a transfer is
// i mod 251, so a client can check every byte that crossed the tunnel.
#pragma once

#include <cstdint>
#include <span>

namespace zantaro::testbed {

inline uint8_t bulkPatternByte(uint64_t offset) {
    return static_cast<uint8_t>(offset % 251);
}

inline void fillBulkPattern(uint64_t offset, std::span<uint8_t> out) {
    uint8_t value = bulkPatternByte(offset);
    for (auto& byte : out) {
        byte = value;
        value = value == 250 ? 0 : static_cast<uint8_t>(value + 1);
    }
}

}  // namespace zantaro::testbed
