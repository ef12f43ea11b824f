// The SOCKS5 address (ATYP, address, port) as requests, replies and UDP
// headers carry it: its parser, its writer and its text form.
#pragma once

#include "proxy/wire/parse_result.h"
#include "zantaro/expected.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zantaro::core::proxy {

inline constexpr uint8_t kAtypIPv4 = 0x01;
inline constexpr uint8_t kAtypDomain = 0x03;
inline constexpr uint8_t kAtypIPv6 = 0x04;

// A destination: a domain name, or an IP of 4 or 16 raw bytes, and a port.
struct address {
    std::string Name;
    std::string IP;
    int Port = 0;

    bool operator==(const address&) const = default;
};

// ATYP, the address and the 2-byte port from the front of `bytes`. An ATYP
// other than 0x01, 0x03 or 0x04 gives "unrecognized address type", a domain
// name of length 0 "empty domain name".
Parsed<address> readAddr(std::string_view bytes);

// Appends ATYP, address and port; no record at all writes the IPv4 zero
// address with port 0. A name longer than 255 bytes writes nothing and
// answers "string too long".
std::optional<std::string> writeAddr(std::string& out, const address* addr);

// host:port, the host in brackets when it holds a colon ("[::1]:53").
std::string Address(const address& addr);

// The bytes of a reply: 0x05, REP, 0x00, then the address as writeAddr writes it.
Expected<std::string, std::string> sendReply(uint8_t rep, const address* addr);

}  // namespace zantaro::core::proxy
