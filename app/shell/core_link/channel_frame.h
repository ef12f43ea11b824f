// The app channel's frame on the application's side: the codec the core
// shares, and the one frame the application writes.
#pragma once

#include "shell/core_link/packet_type.h"
#include "zantaro/channel_frame.h"

#include <QByteArray>

namespace zantaro::shell::channel {

using zantaro::channel::Frame;
using zantaro::channel::FrameReader;

// The application's only frame: the answer to the core's token.
QByteArray encodeAuthReply(bool accepted);

}  // namespace zantaro::shell::channel
