// The type byte of an app-channel packet: the codec's own enum, which the
// core writes with, so both ends name each packet alike.
#pragma once

#include "zantaro/channel_frame.h"

#include <QMetaType>

namespace zantaro::shell {

using PacketType = zantaro::channel::PacketType;

using zantaro::channel::packetTypeFromByte;

}  // namespace zantaro::shell

Q_DECLARE_METATYPE(zantaro::channel::PacketType)
