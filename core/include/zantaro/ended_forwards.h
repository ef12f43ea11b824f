// The core's word that forwards ended because their upstream proxy went to
// a newer forward on another port (an upstream is forwarded on one port
// only): a proxy-error packet whose key is `kEndedForwardsKey`, which no
// forward request uses, and whose text names each ended port and where its
// proxy went. Shared by both ends of the app channel.
#pragma once

#include <string_view>

namespace zantaro::channel {

inline constexpr std::string_view kEndedForwardsKey = "ended";

}  // namespace zantaro::channel
