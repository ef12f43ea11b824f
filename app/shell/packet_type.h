// The type byte of an app-channel packet: the codec's own enum, which the
// core writes with, so both ends name each packet alike.
#pragma once

#include "zantaro/channel_frame.h"

#include <QMetaType>

#include <cstdint>
#include <optional>

namespace zantaro::shell {

using PacketType = zantaro::channel::PacketType;

// Nothing for a byte that names no packet type.
std::optional<PacketType> packetTypeFromByte(uint8_t byte);

}  // namespace zantaro::shell

Q_DECLARE_METATYPE(zantaro::channel::PacketType)
