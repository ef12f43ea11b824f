/*
 * Maps a raw type byte to a known PacketType and builds the Auth reply the application sends back
 * to the core.
 */
#include "channel_frame.h"

namespace zantaro::shell {

std::optional<PacketType> packetTypeFromByte(uint8_t byte) {
    // A byte matching none of the ten listed types yields nullopt rather than an unlisted enum
    // value.
    switch (static_cast<PacketType>(byte)) {
        case PacketType::Auth:
        case PacketType::Logout:
        case PacketType::Update:
        case PacketType::CreateListCompleted:
        case PacketType::RestoreCompleted:
        case PacketType::PortOnlineUpdate:
        case PacketType::UpdateSetting:
        case PacketType::HttpStartError:
        case PacketType::ProxyError:
        case PacketType::Log:
            return static_cast<PacketType>(byte);
    }
    return std::nullopt;
}

namespace channel {

QByteArray encodeAuthReply(bool accepted) {
    // The payload is one byte: 1 when accepted, 0 when refused.
    const char verdict = accepted ? 1 : 0;
    return QByteArray::fromStdString(
        zantaro::channel::encodeFrame(static_cast<uint8_t>(PacketType::Auth), std::string_view(&verdict, 1)));
}

}  // namespace channel
}  // namespace zantaro::shell
