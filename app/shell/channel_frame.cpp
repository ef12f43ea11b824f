#include "channel_frame.h"

namespace zantaro::shell {

std::optional<PacketType> packetTypeFromByte(uint8_t byte) {
    switch (static_cast<PacketType>(byte)) {
        case PacketType::auth:
        case PacketType::logout:
        case PacketType::update:
        case PacketType::createListCompleted:
        case PacketType::restoreCompleted:
        case PacketType::portOnlineUpdate:
        case PacketType::updateSetting:
        case PacketType::httpStartError:
        case PacketType::proxyError:
        case PacketType::log:
            return static_cast<PacketType>(byte);
    }
    return std::nullopt;
}

namespace channel {

QByteArray encodeAuthReply(bool accepted) {
    const char verdict = accepted ? 1 : 0;
    return QByteArray::fromStdString(
        zantaro::channel::encodeFrame(static_cast<uint8_t>(PacketType::auth), std::string_view(&verdict, 1)));
}

}  // namespace channel
}  // namespace zantaro::shell
