/*
 * Builds and checks the SOCKS5 bytes of a request and a reply. MakePaketActiveForward encodes the
 * CONNECT sent upstream, and failureReply builds a refusal. requestFault and readCommand judge a
 * local client's request as its bytes arrive, and replySize says how much of an upstream reply to
 * wait for. readCommand runs requestFault first, so a bad prefix is refused before the whole
 * request is in, and then leaves the address and port to readAddr.
 */
#include "proxy/wire/socks5_request.h"

#include "utils/host_port.h"
#include "utils/ip_address.h"

#include <boost/asio/ip/address.hpp>

#include <optional>

namespace zantaro::core::proxy {

namespace ip = boost::asio::ip;

namespace {

// An IP literal; a host with a zone ("fe80::1%eth0") is a name.
std::optional<ip::address> parseIp(const std::string& host) {
    if (host.find('%') != std::string::npos) return std::nullopt;
    return ipLiteral(host);
}

}  // namespace

Expected<std::string, std::string> MakePaketActiveForward(std::string_view hostport) {
    auto split = splitHostPort(hostport);
    if (!split) return Unexpected{split.error()};
    const auto& [host, portText] = split.value();

    const auto port = parseDecimal(portText);
    if (!port) return Unexpected{"PROXY: failed to parse port number: " + portText};
    // Port 0 and anything above 65535 are refused, since the port travels in two bytes.
    if (*port < 1 || *port > 0xFFFF) return Unexpected{"PROXY: port number out of range: " + portText};

    std::string packet{"\x05\x01\x00", 3};
    if (const auto ipAddress = parseIp(host)) {
        // An address whose unmapped form is IPv4 goes out as ATYP IPv4 with 4 bytes; any other IP
        // literal goes out as 16 bytes.
        if (const auto plain = unmapped(*ipAddress); plain.is_v4()) {
            const auto bytes = plain.to_v4().to_bytes();
            packet.push_back(static_cast<char>(kAtypIPv4));
            packet.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        } else {
            const auto bytes = ipAddress->to_v6().to_bytes();
            packet.push_back(static_cast<char>(kAtypIPv6));
            packet.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        }
    } else {
        // The name's length travels in one byte, so 255 is the longest name that fits.
        if (host.size() > 255) return Unexpected{"proxy: hostname too long: " + host};
        packet.push_back(static_cast<char>(kAtypDomain));
        packet.push_back(static_cast<char>(host.size()));
        packet += host;
    }
    // The port is big-endian: for 443 the two bytes are 0x01 0xBB.
    packet.push_back(static_cast<char>((*port >> 8) & 0xFF));
    packet.push_back(static_cast<char>(*port & 0xFF));
    return packet;
}

std::string failureReply(uint8_t rep) {
    return sendReply(rep, nullptr).value();  // no address cannot fail to write
}

// Each check runs only once its byte has arrived, so one byte 0x05 gives no fault and the caller
// waits for more. The checks follow the wire order, so the earliest bad byte picks the reply code.
std::optional<RequestFault> requestFault(std::string_view bytes) {
    if (bytes.size() >= 1 && byteAt(bytes, 0) != kSocksVersion) {
        return RequestFault{kReplyGeneralFailure, "UNSUPPORTED SOCKS version: " + std::to_string(byteAt(bytes, 0))};
    }
    if (bytes.size() >= 2 && byteAt(bytes, 1) != kCommandConnect && byteAt(bytes, 1) != kCommandUdpAssociate) {
        return RequestFault{kReplyCommandNotSupported, "PROXY connect not support command"};
    }
    // A strict upstream refuses a request with RSV set, and that refusal
    // would count against the port: the fault is the client's.
    if (bytes.size() >= 3 && byteAt(bytes, 2) != 0) {
        return RequestFault{kReplyGeneralFailure, "RESERVED byte not zero: " + std::to_string(byteAt(bytes, 2))};
    }
    if (bytes.size() >= 4) {
        const unsigned atyp = byteAt(bytes, 3);
        if (atyp != kAtypIPv4 && atyp != kAtypDomain && atyp != kAtypIPv6) {
            return RequestFault{kReplyAddressTypeNotSupported, "UNKNOWN address type"};
        }
        // A zero length byte right after ATYP 3 is an empty domain name.
        if (atyp == kAtypDomain && bytes.size() >= 5 && byteAt(bytes, 4) == 0) {
            return RequestFault{kReplyGeneralFailure, "EMPTY domain name"};
        }
    }
    return std::nullopt;
}

Parsed<Socks5Request> readCommand(std::string_view bytes) {
    using Result = Parsed<Socks5Request>;
    if (auto fault = requestFault(bytes)) return Result::invalid(fault->why);
    // The fixed header is VER, CMD and RSV; the address, starting with its ATYP byte, begins at
    // offset 3.
    if (bytes.size() < 3) return Result::needMore();
    auto addr = readAddr(bytes.substr(3));
    if (addr.status == ParseStatus::Invalid) return Result::invalid("UNKNOWN address type");
    if (addr.status == ParseStatus::NeedMore) return Result::needMore();

    // Here readAddr's count covers ATYP, the address and the port. For IPv4 that gives 3 + 1 + 4 +
    // 2 = 10.
    const size_t total = 3 + addr.consumed;
    Socks5Request request;
    request.Address = std::move(addr.value);
    request.Command = static_cast<uint8_t>(byteAt(bytes, 1));
    // Only this request's bytes are kept; anything after `total` is left for the caller to read.
    request.Packet = std::string(bytes.substr(0, total));
    return Result::done(std::move(request), total);
}

std::size_t replySize(std::string_view received) {
    // Four bytes are asked for until the header is in, since ATYP at offset 3 decides the length.
    // A domain ATYP gives 0.
    if (received.size() < 4) return 4;
    if (byteAt(received, 0) != kSocksVersion) return 0;
    switch (byteAt(received, 3)) {
        case kAtypIPv4:
            return 4 + 4 + 2;
        case kAtypIPv6:
            return 4 + 16 + 2;
        default:
            return 0;
    }
}

}  // namespace zantaro::core::proxy
