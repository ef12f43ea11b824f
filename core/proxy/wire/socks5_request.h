// SOCKS5 requests and replies (RFC 1928): the CONNECT request the core sends
// upstream, the request a local client sends, and the upstream's reply.
#pragma once

#include "proxy/wire/parse_result.h"
#include "proxy/wire/socks5_address.h"
#include "zantaro/expected.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zantaro::core::proxy {

inline constexpr uint8_t kSocksVersion = 0x05;
inline constexpr uint8_t kCommandConnect = 0x01;
inline constexpr uint8_t kCommandUdpAssociate = 0x03;
inline constexpr uint8_t kReplySucceeded = 0x00;
inline constexpr uint8_t kReplyGeneralFailure = 0x01;
inline constexpr uint8_t kReplyNotAllowed = 0x02;
inline constexpr uint8_t kReplyCommandNotSupported = 0x07;
inline constexpr uint8_t kReplyAddressTypeNotSupported = 0x08;
// The upstream's "refused for good": not worth another attempt.
inline constexpr uint8_t kReplyNoRetry = 0x09;

// Whether a failure reply judges the request (its command or address type),
// not the upstream that sent it.
inline bool refusesTheRequest(uint8_t rep) {
    return rep == kReplyCommandNotSupported || rep == kReplyAddressTypeNotSupported;
}

inline constexpr uint8_t kReplyNetworkUnreachable = 0x03;
inline constexpr uint8_t kReplyTtlExpired = 0x06;

// Whether a failure reply may speak of the one destination the request named
// (its network or host unreachable, refused there, timed out on the way)
// rather than of the upstream that sent it.
inline bool mayBeTheDestinations(uint8_t rep) {
    return rep >= kReplyNetworkUnreachable && rep <= kReplyTtlExpired;
}

// A failure reply: 05 REP 00 and the IPv4 zero address with port 0.
std::string failureReply(uint8_t rep);

// The CONNECT request for "host:port" (an IPv6 host in brackets).
Expected<std::string, std::string> MakePaketActiveForward(std::string_view hostport);

// A request as a local client sent it; `Packet` holds its bytes unchanged.
struct Socks5Request {
    address Address;
    uint8_t Command = 0;
    std::string Packet;
};

// What makes a local client's request malformed, judged on the bytes that
// have come so far: the reply code that refuses it and the reason. A VER
// other than 5 (also a login sent where none was asked for), a command other
// than CONNECT and UDP ASSOCIATE, an RSV other than 0, an unknown ATYP or an
// empty domain name.
struct RequestFault {
    uint8_t rep = kReplyGeneralFailure;
    std::string why;
};
std::optional<RequestFault> requestFault(std::string_view bytes);

// The request from the front of `bytes`: VER, CMD, RSV, ATYP, address, port.
// A request with a fault (above) is invalid with the fault's reason.
Parsed<Socks5Request> readCommand(std::string_view bytes);

// How many bytes the upstream's reply takes in all, judging by what has
// arrived: 4 until the header is in, then 10 (IPv4) or 22 (IPv6). 0 when the
// header shows a reply the core does not read (VER not 5, other ATYP).
std::size_t replySize(std::string_view received);

}  // namespace zantaro::core::proxy
