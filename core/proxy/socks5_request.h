// SOCKS5 requests and replies (RFC 1928): the CONNECT request the core sends
// upstream, the request a local client sends, and the upstream's reply.
#pragma once

#include "proxy/parse_result.h"
#include "proxy/socks5_address.h"
#include "utils/outcome.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace zantaro::core::proxy {

inline constexpr uint8_t kSocksVersion = 0x05;
inline constexpr uint8_t kCommandConnect = 0x01;
inline constexpr uint8_t kCommandUdpAssociate = 0x03;
inline constexpr uint8_t kReplySucceeded = 0x00;
// The upstream's "refused for good": not worth another attempt.
inline constexpr uint8_t kReplyNoRetry = 0x09;

// The CONNECT request for "host:port" (an IPv6 host in brackets).
Outcome<std::string> MakePaketActiveForward(std::string_view hostport);

// A request as a local client sent it; `Packet` holds its bytes unchanged.
struct Socks5Request {
    address Address;
    uint8_t Command = 0;
    std::string Packet;
};

// The request from the front of `bytes`: VER, CMD, RSV, ATYP, address, port.
// An ATYP other than 0x01, 0x03, 0x04 is invalid ("UNKNOWN address type").
Parsed<Socks5Request> readCommand(std::string_view bytes);

// How many bytes the upstream's reply takes in all, judging by what has
// arrived: 4 until the header is in, then 10 (IPv4) or 22 (IPv6). 0 when the
// header shows a reply the core does not read (VER not 5, other ATYP).
std::size_t replySize(std::string_view received);

}  // namespace zantaro::core::proxy
