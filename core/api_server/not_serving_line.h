// The line that says a start of the local API did not get its port, in the
// words the window's toast uses, so that the terminal says the same event
// the same way (the window adds where to choose another port).
#pragma once

#include <cstdint>
#include <string>

namespace zantaro::core::api_server {

// `serving`: the port the API goes on serving (0 for none); `asked`: the
// port the start asked for; `waits`: whether it starts there by itself once
// the port is free; `why`: the refusal, with the port's holder.
inline std::string notServingLine(int64_t serving, int64_t asked, bool waits, const std::string& why) {
    const std::string port = std::to_string(asked);
    if (serving != 0) {
        return "The local API stays on port " + std::to_string(serving) + ": port " + port + " cannot be had: " + why;
    }
    if (waits) {
        return "The local API does not serve: it waits for port " + port + " (" + why +
               "), and starts there once it is free";
    }
    return "The local API does not serve on port " + port + ": " + why;
}

}  // namespace zantaro::core::api_server
