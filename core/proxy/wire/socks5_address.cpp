/*
 * Reads and writes the SOCKS5 address field. readAddr parses ATYP, address and port from the front
 * of the bytes and asks for more until all of them are there; writeAddr appends one, and sendReply
 * wraps it in a reply; Address renders the text form. An IPv4-mapped IPv6 address is written and
 * printed as plain IPv4.
 */
#include "proxy/wire/socks5_address.h"

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/address_v6.hpp>

#include <algorithm>
#include <cstring>

namespace zantaro::core::proxy {
namespace {

namespace ip = boost::asio::ip;

// The first 12 bytes of an IPv4-mapped IPv6 address; the IPv4 address is the last four.
constexpr unsigned char kV4MappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

bool isV4Mapped(std::string_view ip) {
    return ip.size() == 16 && std::memcmp(ip.data(), kV4MappedPrefix, sizeof kV4MappedPrefix) == 0;
}

void appendPort(std::string& out, int port) {
    // Network byte order; only the low 16 bits of `port` are written.
    out.push_back(static_cast<char>((port >> 8) & 0xFF));
    out.push_back(static_cast<char>(port & 0xFF));
}

std::string ipText(std::string_view ip) {
    if (ip.size() == 4 || isV4Mapped(ip)) {
        ip::address_v4::bytes_type bytes;
        // The last four bytes: the whole of a 4-byte IP, or the IPv4 tail of a mapped one.
        std::memcpy(bytes.data(), ip.data() + ip.size() - 4, 4);
        return ip::address_v4(bytes).to_string();
    }
    if (ip.size() == 16) {
        ip::address_v6::bytes_type bytes;
        std::memcpy(bytes.data(), ip.data(), 16);
        return ip::address_v6(bytes).to_string();
    }
    // Not an address of either family: nothing to print but that.
    return "?";
}

}  // namespace

Parsed<address> readAddr(std::string_view bytes) {
    using Result = Parsed<address>;
    if (bytes.empty()) return Result::needMore();
    const unsigned atyp = byteAt(bytes, 0);
    size_t hostStart = 1;
    size_t hostSize = 0;
    switch (atyp) {
        case kAtypIPv4:
            hostSize = 4;
            break;
        case kAtypIPv6:
            hostSize = 16;
            break;
        case kAtypDomain:
            // A domain name's length byte must be there before the size of the whole field is
            // known.
            if (bytes.size() < 2) return Result::needMore();
            hostStart = 2;
            hostSize = byteAt(bytes, 1);
            if (hostSize == 0) return Result::invalid("empty domain name");
            break;
        default:
            return Result::invalid("unrecognized address type");
    }
    // A domain "a.com": 2 bytes of ATYP and length, 5 of name and 2 of port make 9.
    const size_t total = hostStart + hostSize + 2;
    // Bytes past `total` belong to the caller, who gets the count through `consumed`.
    if (bytes.size() < total) return Result::needMore();

    address addr;
    const auto host = bytes.substr(hostStart, hostSize);
    if (atyp == kAtypDomain) {
        addr.Name = std::string(host);
    } else {
        addr.IP = std::string(host);
    }
    // The port is big-endian, from the field's last two bytes.
    addr.Port = static_cast<int>((byteAt(bytes, total - 2) << 8) | byteAt(bytes, total - 1));
    return Result::done(std::move(addr), total);
}

std::optional<std::string> writeAddr(std::string& out, const address* addr) {
    static const std::string zeroIPv4(4, '\0');
    if (addr == nullptr) {
        out.push_back(static_cast<char>(kAtypIPv4));
        out += zeroIPv4;
        appendPort(out, 0);
        return std::nullopt;
    }
    if (!addr->IP.empty()) {
        // A mapped IPv6 address goes out as ATYP 0x01 with its last four bytes.
        if (addr->IP.size() == 4 || isV4Mapped(addr->IP)) {
            out.push_back(static_cast<char>(kAtypIPv4));
            out.append(addr->IP, addr->IP.size() - 4, 4);
        } else if (addr->IP.size() == 16) {
            out.push_back(static_cast<char>(kAtypIPv6));
            out += addr->IP;
        } else {
            out.push_back(static_cast<char>(kAtypIPv4));
            out += zeroIPv4;
        }
    } else if (!addr->Name.empty()) {
        // The length must fit in one byte; this check comes before anything is appended, so `out`
        // stays as it was.
        if (addr->Name.size() > 255) return "string too long";
        out.push_back(static_cast<char>(kAtypDomain));
        out.push_back(static_cast<char>(addr->Name.size()));
        out += addr->Name;
    } else {
        out.push_back(static_cast<char>(kAtypIPv4));
        out += zeroIPv4;
    }
    appendPort(out, addr->Port);
    return std::nullopt;
}

std::string Address(const address& addr) {
    // An IP wins over a name when both are set.
    std::string host = addr.IP.empty() ? addr.Name : ipText(addr.IP);
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    return host + ":" + std::to_string(addr.Port);
}

Expected<std::string, std::string> sendReply(uint8_t rep, const address* addr) {
    // VER 5, then REP, then the reserved zero byte.
    std::string packet{"\x05", 1};
    packet.push_back(static_cast<char>(rep));
    packet.push_back('\0');
    // Only a name longer than 255 bytes fails, and the partly built packet is discarded.
    if (auto error = writeAddr(packet, addr)) return Unexpected{*error};
    return packet;
}

}  // namespace zantaro::core::proxy
