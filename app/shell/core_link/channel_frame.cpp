/*
 * Builds the auth reply frame with the shared codec: its body is one byte, 1 when accepted and 0
 * when refused.
 */
#include "shell/core_link/channel_frame.h"

namespace zantaro::shell {

namespace channel {

QByteArray encodeAuthReply(bool accepted) {
    const char verdict = accepted ? 1 : 0;
    return QByteArray::fromStdString(
        zantaro::channel::encodeFrame(static_cast<uint8_t>(PacketType::Auth), std::string_view(&verdict, 1)));
}

}  // namespace channel
}  // namespace zantaro::shell
