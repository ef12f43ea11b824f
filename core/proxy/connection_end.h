// How a client connection of a local port ended, and the one line it leaves
// in the log when it does (for a refused client, within the refusal log's
// allowance: see refused_clients.h).
#pragma once

#include "proxy/relay.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace zantaro::core::proxy {

struct ConnectionEnd {
    ConnectionEnd() = default;
    ConnectionEnd(std::string reason) : reason(std::move(reason)) {}  // NOLINT: a reason alone is an end
    ConnectionEnd(const char* reason) : reason(reason) {}             // NOLINT

    std::string reason;
    // What the relay carried, when the connection got as far as one.
    uint64_t fromClient = 0;
    uint64_t toClient = 0;
    // Refused before it reached the upstream: a handshake that failed or
    // that this port turned down (a wrong login, a malformed request).
    bool refused = false;
};

// The end of a client this port refused.
ConnectionEnd refusal(std::string reason);

// The end of a connection that was relayed: which way ended first and why.
ConnectionEnd relayed(const RelayEnd& end);

// "conn 127.0.0.1:50412 closed: client ended the upload (End of file); 517
// bytes from the client, 2048 to it; 35 ms"
std::string closeLine(std::string_view client, const ConnectionEnd& end, std::chrono::milliseconds duration);

}  // namespace zantaro::core::proxy
