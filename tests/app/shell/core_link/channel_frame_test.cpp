/*
 * Checks that encodeAuthReply's two replies have the bytes the core expects, and that
 * packetTypeFromByte accepts exactly the listed type bytes.
 */
#include "shell/core_link/channel_frame.h"

#include "app/support/qt_gtest.h"

#include <gtest/gtest.h>

namespace zantaro::shell::channel {
namespace {

QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values) out.append(static_cast<char>(v));
    return out;
}

TEST(ChannelFrame, AuthRepliesAreTheTenBytesTheCoreExpects) {
    // The replies differ only in the byte that the flag sets.
    EXPECT_EQ(encodeAuthReply(true), bytes({0x0A, 0xF5, 0x00, 0x00, 0x00, 0x04, 0x01, 0x01, 0x00, 0xF5}));
    EXPECT_EQ(encodeAuthReply(false), bytes({0x0A, 0xF5, 0x00, 0x00, 0x00, 0x04, 0x01, 0x00, 0x00, 0xF5}));
}

TEST(ChannelFrame, EveryPacketTypeByteIsKnownAndNoOther) {
    const std::set<int> known = {1, 2, 3, 4, 5, 6, 7, 8, 9, 101, 102, 103};
    // Each of the 256 byte values is tried; an accepted one must map to an enum whose value is
    // that byte.
    for (int byte = 0; byte < 256; ++byte) {
        const auto type = packetTypeFromByte(static_cast<uint8_t>(byte));
        EXPECT_EQ(type.has_value(), known.count(byte) == 1) << byte;
        if (type) {
            EXPECT_EQ(static_cast<int>(*type), byte);
        }
    }
}

}  // namespace
}  // namespace zantaro::shell::channel
