// The SOCKS5 messages an upstream server reads and writes (RFC 1928, RFC 1929)
// and the credential datagram that opens a QUIC connection. Pure functions on
// bytes: a parser says "need more", "done" (with the bytes it used) or "error".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zantaro::testbed::wire {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

namespace atyp {
inline constexpr uint8_t Ipv4 = 0x01;
inline constexpr uint8_t Domain = 0x03;
inline constexpr uint8_t Ipv6 = 0x04;
}  // namespace atyp

namespace command {
inline constexpr uint8_t Connect = 0x01;
inline constexpr uint8_t Bind = 0x02;
inline constexpr uint8_t UdpAssociate = 0x03;
}  // namespace command

namespace rep {
inline constexpr uint8_t Succeeded = 0x00;
inline constexpr uint8_t GeneralFailure = 0x01;
inline constexpr uint8_t NetworkUnreachable = 0x03;
inline constexpr uint8_t HostUnreachable = 0x04;
inline constexpr uint8_t ConnectionRefused = 0x05;
inline constexpr uint8_t CommandNotSupported = 0x07;
inline constexpr uint8_t AddressTypeNotSupported = 0x08;
}  // namespace rep

enum class ParseStatus { NeedMore, Done, Error };

// A destination as a request names it: an IP literal in text form or a name.
struct SocksAddress {
    uint8_t type = atyp::Ipv4;
    std::string host;
    uint16_t port = 0;
};

struct SocksRequest {
    uint8_t version = 0;
    uint8_t command = 0;
    SocksAddress address;
};

template <typename T>
struct Parsed {
    ParseStatus status = ParseStatus::NeedMore;
    size_t consumed = 0;  // bytes that belong to the message when Done
    T value{};
    std::string error;  // when Error
};

// VER CMD RSV ATYP DST.ADDR DST.PORT. Any VER is returned as read; the caller
// decides what a wrong one earns. An unknown ATYP is an error (the length of
// what follows cannot be known).
Parsed<SocksRequest> parseRequest(ByteView bytes);

// VER NMETHODS METHODS (RFC 1928 greeting).
struct Greeting {
    uint8_t version = 0;
    std::vector<uint8_t> methods;
};
Parsed<Greeting> parseGreeting(ByteView bytes);

struct Login {
    std::string username;
    std::string password;
};

// VER(0x01) ULEN UNAME PLEN PASSWD (RFC 1929). A VER other than 1 is an error.
Parsed<Login> parseLoginRequest(ByteView bytes);

// 0x05 ULEN UNAME PLEN PASSWD, exactly ULEN + PLEN + 3 bytes: anything else is
// not a credential datagram.
std::optional<Login> parseCredentialDatagram(ByteView datagram);

// VER REP RSV ATYP BND.ADDR BND.PORT. `type` decides the address form: IPv4
// takes 4 bytes of `address`, IPv6 16 bytes, a domain its text; any other
// value (a scripted fault) is written with 4 address bytes.
struct Reply {
    uint8_t version = 0x05;
    uint8_t code = rep::Succeeded;
    uint8_t type = atyp::Ipv4;
    std::array<uint8_t, 16> address{};
    std::string domain;
    uint16_t port = 0;
};
Bytes buildReply(const Reply& reply);

// The address bytes of an IP literal (4 or 16), or nothing when `host` is not one.
std::optional<Bytes> ipLiteralBytes(const std::string& host);

}  // namespace zantaro::testbed::wire
