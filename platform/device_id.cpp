#include "device_id.h"

#include <array>
#include <cstdint>
#include <fstream>

#include <gnutls/crypto.h>

namespace zantaro::platform {
namespace {

// Changing the salt changes every installation's id: never edit it.
constexpr std::string_view kSalt = "zantaro-device-id/1";

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::array<uint8_t, 16>> parseMachineId(std::string_view text) {
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    if (text.size() != 32) return std::nullopt;
    std::array<uint8_t, 16> bytes{};
    for (size_t i = 0; i < bytes.size(); ++i) {
        const int high = hexValue(text[2 * i]);
        const int low = hexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return bytes;
}

}  // namespace

std::optional<std::string> deviceIdFromMachineId(std::string_view machineId) {
    auto key = parseMachineId(machineId);
    if (!key) return std::nullopt;

    // HMAC keyed by the machine id, as systemd derives application-specific
    // ids: the salt's digest reveals nothing about the key.
    std::array<uint8_t, 32> digest{};
    if (gnutls_hmac_fast(GNUTLS_MAC_SHA256, key->data(), key->size(), kSalt.data(), kSalt.size(), digest.data()) != 0) {
        return std::nullopt;
    }
    // Shaped as a random (version 4) UUID, like the platform UUIDs it replaces.
    digest[6] = (digest[6] & 0x0F) | 0x40;
    digest[8] = (digest[8] & 0x3F) | 0x80;

    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string id;
    for (size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) id.push_back('-');
        id.push_back(kHex[digest[i] >> 4]);
        id.push_back(kHex[digest[i] & 0x0F]);
    }
    return id;
}

std::optional<std::string> deviceIdFromFile(const std::filesystem::path& machineIdFile) {
    std::ifstream file(machineIdFile, std::ios::binary);
    if (!file) return std::nullopt;
    // A real machine-id file is 33 bytes; read a little more to see a longer one.
    std::string text(64, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(file.gcount()));
    return deviceIdFromMachineId(text);
}

std::optional<std::string> deviceId() {
    return deviceIdFromFile("/etc/machine-id");
}

}  // namespace zantaro::platform
