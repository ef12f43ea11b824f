// What the service gives at most, known to the core and the window alike.
#pragma once

#include <cstdint>

namespace zantaro {

// The most proxies the service gives one list request, however many it is
// asked for: a window larger than that gets no more from one request.
inline constexpr int64_t kServiceProxiesPerRequest = 100;

}  // namespace zantaro
