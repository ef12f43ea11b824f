#include "service/models/md5_hex.h"

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>

#include <array>
#include <stdexcept>

namespace zantaro::models {

std::string md5Hex(std::string_view text) {
    std::array<unsigned char, 16> digest{};
    if (gnutls_hash_fast(GNUTLS_DIG_MD5, text.data(), text.size(), digest.data()) != 0) {
        // Only a crypto library built without MD5 gets here; nothing can stand in.
        throw std::runtime_error("MD5 is not available");
    }
    static constexpr char Digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(32);
    for (unsigned char byte : digest) {
        hex.push_back(Digits[byte >> 4]);
        hex.push_back(Digits[byte & 0x0F]);
    }
    return hex;
}

}  // namespace zantaro::models
