/*
 * Makes a random version 4 UUID from 16 random bytes and writes it as lower-case hex in 8-4-4-4-12
 * groups.
 */
#include "utils/uuid.h"

#include <gnutls/crypto.h>

#include <random>

namespace zantaro::core {

std::string newUuid() {
    unsigned char bytes[16];
    // A failure from gnutls_rnd falls back to std::random_device, keeping the low byte of each
    // draw.
    if (gnutls_rnd(GNUTLS_RND_NONCE, bytes, sizeof bytes) != 0) {
        std::random_device device;
        for (auto& byte : bytes) byte = static_cast<unsigned char>(device());
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static const char* hex = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(hex[bytes[i] >> 4]);
        text.push_back(hex[bytes[i] & 15]);
    }
    return text;
}

}  // namespace zantaro::core
