/*
 * Encodes and decodes the pieces of the SOCKS5 UDP relay. A client datagram's header is parsed
 * into its destination and payload offset. writeRequestConnect builds the request that opens a
 * flow's tunnel, packUdp wraps payloads into length-prefixed tunnel frames, and packDatagram
 * builds a reply datagram. scanFrame reports how many leading bytes to drop and whether a whole
 * frame follows, so the caller can either consume it or wait.
 */
#include "proxy/wire/udp_frame.h"

namespace zantaro::core::proxy {
namespace {

bool isFrameStart(unsigned byte) {
    return byte == 0x0A || byte == 0x0F || byte == 0xEE;
}

}  // namespace

Expected<UdpHeader, std::string> readUdpHeader(std::string_view datagram) {
    if (datagram.size() < 3) return Unexpected{"short buffer"};
    // The address begins at offset 3, after RSV, RSV and FRAG.
    auto parsed = readAddr(datagram.substr(3));
    if (parsed.status == ParseStatus::Invalid) return Unexpected{parsed.error};
    if (parsed.status == ParseStatus::NeedMore) return Unexpected{"unexpected EOF"};
    UdpHeader header;
    header.frag = static_cast<uint8_t>(byteAt(datagram, 2));
    header.DstAddr = std::move(parsed.value);
    // For an IPv4 destination the header takes 3 + 7 = 10 bytes, so the payload starts at byte 10.
    header.payloadOffset = 3 + parsed.consumed;
    return header;
}

Expected<std::string, std::string> writeRequestConnect(const address& destination) {
    std::string request{"\x05\x03\x00", 3};
    if (auto error = writeAddr(request, &destination)) return Unexpected{*error};
    return request;
}

void packUdp(std::string& out, std::string_view payload) {
    out.push_back(static_cast<char>(kFrameMarker));
    out.push_back(static_cast<char>(kFrameTag));
    // The length field holds only the low 16 bits of the size, so callers keep each payload within
    // kMaxFramePayload.
    out.push_back(static_cast<char>((payload.size() >> 8) & 0xFF));
    out.push_back(static_cast<char>(payload.size() & 0xFF));
    out += payload;
}

std::optional<std::string> packDatagram(std::string& out, const address& destination, std::string_view payload) {
    out.append(3, '\0');
    if (auto error = writeAddr(out, &destination)) return error;
    out += payload;
    return std::nullopt;
}

FrameScan scanFrame(std::string_view bytes) {
    std::size_t at = 0;
    for (;;) {
        if (at >= bytes.size()) return {at, false, 0};
        if (!isFrameStart(byteAt(bytes, at))) {
            ++at;
            continue;
        }
        if (at + 1 >= bytes.size()) return {at, false, 0};
        if (byteAt(bytes, at + 1) != kFrameTag) {
            // The start byte and the byte after it are dropped together.
            at += 2;
            continue;
        }
        if (at + kFrameHeaderSize > bytes.size()) return {at, false, 0};
        const std::size_t size = (byteAt(bytes, at + 2) << 8) | byteAt(bytes, at + 3);
        // An incomplete frame still reports its size, so the caller knows how much to wait for.
        // With 0A 06 01 00 the payload is 256 bytes, and the frame needs 260 bytes from `at`.
        if (at + kFrameHeaderSize + size > bytes.size()) return {at, false, size};
        return {at, true, size};
    }
}

}  // namespace zantaro::core::proxy
