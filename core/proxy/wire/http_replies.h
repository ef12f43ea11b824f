// The fixed replies the HTTP engine writes to its clients, byte for byte.
#pragma once

#include <string_view>

namespace zantaro::core::proxy {

inline constexpr std::string_view kReplyConnectionEstablished = "HTTP/1.1 200 Connection established\r\n\r\n";
inline constexpr std::string_view kReplyProxyError = "HTTP/1.1 502 Proxy Error\r\n\r\n";
inline constexpr std::string_view kReplyProxyAuthRequired =
    "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic\r\n\r\nUnauthorized";
inline constexpr std::string_view kReplyUnauthorized =
    "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"\"\r\n\r\nUnauthorized";
// A client that does not speak HTTP, or a head the one reading refuses.
inline constexpr std::string_view kReplyBadRequest = "HTTP/1.1 400 Bad Request\r\n\r\n";
// A transfer coding under chunked that the engine does not pass on.
inline constexpr std::string_view kReplyNotImplemented = "HTTP/1.1 501 Not Implemented\r\n\r\n";
// A head that does not end within the engine's limit.
inline constexpr std::string_view kReplyHeadTooLarge = "HTTP/1.1 431 Request Header Fields Too Large\r\n\r\n";

static_assert(kReplyConnectionEstablished.size() == 39);
static_assert(kReplyProxyError.size() == 28);
static_assert(kReplyProxyAuthRequired.size() == 85);
static_assert(kReplyUnauthorized.size() == 75);

}  // namespace zantaro::core::proxy
