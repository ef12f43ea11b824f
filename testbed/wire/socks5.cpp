/*
 * Parses and builds SOCKS5 messages on byte spans. A parser leaves the status at NeedMore while
 * any length byte, or the bytes it announces, is missing. It sets Done with the count of bytes
 * used, or Error when no later bytes could make the message valid. parseRequest hands the address
 * and port to parseAddress, while buildReply and ipLiteralBytes work in the other direction.
 */
#include "testbed/wire/socks5.h"

#include <arpa/inet.h>

namespace zantaro::testbed::wire {
namespace {

// The buffer is zeroed and sized for the longest IPv6 text.
std::string ipText(int family, const uint8_t* raw) {
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(family, raw, text, sizeof text);
    return text;
}

// Reads ATYP, the address and the port from `bytes` at `offset`.
Parsed<SocksAddress> parseAddress(ByteView bytes, size_t offset) {
    Parsed<SocksAddress> result;
    if (bytes.size() < offset + 1) return result;
    SocksAddress address;
    address.type = bytes[offset];
    size_t addressEnd = 0;
    // The type fixes how many bytes follow: 4 for IPv4, 16 for IPv6, or a length byte and that
    // many name bytes for a domain. A 7-byte name at offset 3 ends at 3 + 2 + 7 = 12, so the port
    // is bytes 12 and 13.
    switch (address.type) {
        case atyp::Ipv4:
            addressEnd = offset + 1 + 4;
            if (bytes.size() < addressEnd) return result;
            address.host = ipText(AF_INET, &bytes[offset + 1]);
            break;
        case atyp::Ipv6:
            addressEnd = offset + 1 + 16;
            if (bytes.size() < addressEnd) return result;
            address.host = ipText(AF_INET6, &bytes[offset + 1]);
            break;
        case atyp::Domain: {
            if (bytes.size() < offset + 2) return result;
            size_t length = bytes[offset + 1];
            addressEnd = offset + 2 + length;
            if (bytes.size() < addressEnd) return result;
            address.host.assign(reinterpret_cast<const char*>(&bytes[offset + 2]), length);
            break;
        }
        // This is Error rather than NeedMore, since the end of an unknown address cannot be found.
        default:
            result.status = ParseStatus::Error;
            result.error = "unknown address type " + std::to_string(address.type);
            return result;
    }
    if (bytes.size() < addressEnd + 2) return result;
    // Big-endian: bytes 0x1F 0x90 give 8080.
    address.port = static_cast<uint16_t>(bytes[addressEnd] << 8 | bytes[addressEnd + 1]);
    result.status = ParseStatus::Done;
    result.consumed = addressEnd + 2;
    result.value = std::move(address);
    return result;
}

}  // namespace

Parsed<SocksRequest> parseRequest(ByteView bytes) {
    Parsed<SocksRequest> result;
    // VER, CMD and RSV come first, and RSV is never checked.
    if (bytes.size() < 3) return result;
    auto address = parseAddress(bytes, 3);
    result.status = address.status;
    result.consumed = address.consumed;
    result.error = std::move(address.error);
    if (address.status == ParseStatus::Done) {
        result.value.version = bytes[0];
        result.value.command = bytes[1];
        result.value.address = std::move(address.value);
    }
    return result;
}

Parsed<Greeting> parseGreeting(ByteView bytes) {
    Parsed<Greeting> result;
    if (bytes.size() < 2) return result;
    // With NMETHODS 0, two bytes already make a complete greeting.
    size_t count = bytes[1];
    if (bytes.size() < 2 + count) return result;
    result.status = ParseStatus::Done;
    result.consumed = 2 + count;
    result.value.version = bytes[0];
    result.value.methods.assign(bytes.begin() + 2, bytes.begin() + 2 + count);
    return result;
}

Parsed<Login> parseLoginRequest(ByteView bytes) {
    Parsed<Login> result;
    if (bytes.empty()) return result;
    // The version is checked as soon as one byte is in, without waiting for the rest.
    if (bytes[0] != 0x01) {
        result.status = ParseStatus::Error;
        result.error = "login version " + std::to_string(bytes[0]);
        return result;
    }
    if (bytes.size() < 2) return result;
    size_t userLength = bytes[1];
    // This makes sure the PLEN byte at 2 + ULEN is present before it is read.
    if (bytes.size() < 3 + userLength) return result;
    size_t passwordLength = bytes[2 + userLength];
    size_t total = 3 + userLength + passwordLength;
    if (bytes.size() < total) return result;
    result.status = ParseStatus::Done;
    result.consumed = total;
    result.value.username.assign(reinterpret_cast<const char*>(&bytes[2]), userLength);
    result.value.password.assign(reinterpret_cast<const char*>(&bytes[3 + userLength]), passwordLength);
    return result;
}

std::optional<Login> parseCredentialDatagram(ByteView datagram) {
    // A datagram is all or nothing: one that is too short, starts with a byte other than 0x05, or
    // has bytes past PASSWD gives nullopt.
    if (datagram.size() < 3 || datagram[0] != 0x05) return std::nullopt;
    size_t userLength = datagram[1];
    if (datagram.size() < 3 + userLength) return std::nullopt;
    size_t passwordLength = datagram[2 + userLength];
    if (datagram.size() != 3 + userLength + passwordLength) return std::nullopt;
    Login login;
    login.username.assign(reinterpret_cast<const char*>(&datagram[2]), userLength);
    login.password.assign(reinterpret_cast<const char*>(&datagram[3 + userLength]), passwordLength);
    return login;
}

Bytes buildReply(const Reply& reply) {
    // The third byte is RSV, written as zero.
    Bytes out{reply.version, reply.code, 0x00, reply.type};
    switch (reply.type) {
        case atyp::Ipv6:
            out.insert(out.end(), reply.address.begin(), reply.address.end());
            break;
        case atyp::Domain:
            out.push_back(static_cast<uint8_t>(reply.domain.size()));
            out.insert(out.end(), reply.domain.begin(), reply.domain.end());
            break;
        default:
            // Any type other than IPv6 or domain, IPv4 included, writes the first four address
            // bytes.
            out.insert(out.end(), reply.address.begin(), reply.address.begin() + 4);
            break;
    }
    out.push_back(static_cast<uint8_t>(reply.port >> 8));
    out.push_back(static_cast<uint8_t>(reply.port & 0xFF));
    return out;
}

std::optional<Bytes> ipLiteralBytes(const std::string& host) {
    Bytes raw(16);
    if (::inet_pton(AF_INET, host.c_str(), raw.data()) == 1) {
        raw.resize(4);
        return raw;
    }
    if (::inet_pton(AF_INET6, host.c_str(), raw.data()) == 1) return raw;
    return std::nullopt;
}

}  // namespace zantaro::testbed::wire
