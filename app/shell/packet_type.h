// The type byte of an app-channel packet.
#pragma once

#include <QMetaType>

#include <cstdint>
#include <optional>

namespace zantaro::shell {

enum class PacketType : uint8_t {
    auth = 1,
    logout = 2,
    update = 3,
    createListCompleted = 4,
    restoreCompleted = 5,
    portOnlineUpdate = 6,
    updateSetting = 7,
    httpStartError = 101,
    proxyError = 102,
    log = 103,
};

// Nothing for a byte that names no packet type.
std::optional<PacketType> packetTypeFromByte(uint8_t byte);

}  // namespace zantaro::shell

Q_DECLARE_METATYPE(zantaro::shell::PacketType)
