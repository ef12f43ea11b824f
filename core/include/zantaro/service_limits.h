// What the service gives at most, known to the core and the window alike.
#pragma once

#include <cstdint>
#include <string>

namespace zantaro {

// The most proxies the service gives one list request, however many it is
// asked for: a window larger than that gets no more from one request.
inline constexpr int64_t kServiceProxiesPerRequest = 100;

// Why a list request bound fewer ports than it sought, when the service gave
// fewer proxies than asked for ("the service had only 2 proxies for the
// request"); empty when it gave them all. The service gives one request at
// most a hundred, whatever its stock: a request for more says that instead.
// The window's toast, the local API's reply and the terminal's line say it alike.
inline std::string shortfallNote(int64_t given, int64_t sought) {
    if (given >= sought) return {};
    if (given >= kServiceProxiesPerRequest) {
        return "the service gives at most " + std::to_string(kServiceProxiesPerRequest) + " proxies a request";
    }
    if (given == 0) return "the service had no proxy for the request";
    return "the service had only " + std::to_string(given) + (given == 1 ? " proxy" : " proxies") + " for the request";
}

}  // namespace zantaro
