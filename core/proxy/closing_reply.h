// The last thing a client is told before its connection goes, written so
// that the client can read it.
#pragma once

#include "proxy/byte_stream.h"

#include <boost/asio/awaitable.hpp>

#include <string_view>

namespace zantaro::core::proxy {

// Writes `reply`, ends the sending side, then drains what the client still
// sends for a moment: the close that follows is a FIN, not a reset that
// could destroy the reply on its way.
asio::awaitable<void> sendClosingReply(StreamPtr client, std::string_view reply);

}  // namespace zantaro::core::proxy
