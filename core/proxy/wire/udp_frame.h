// The wire pieces of the SOCKS5 UDP relay: the header of a client's datagram
// and of a reply datagram (RFC 1928 §7), the request that opens a flow's
// tunnel, and the length-prefixed frames that carry payloads on the tunnel.
#pragma once

#include "proxy/wire/socks5_address.h"
#include "zantaro/expected.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zantaro::core::proxy {

inline constexpr uint8_t kFrameMarker = 0x0A;
inline constexpr uint8_t kFrameTag = 0x06;
inline constexpr std::size_t kFrameHeaderSize = 4;
inline constexpr std::size_t kMaxFramePayload = 0xFFFF;

// What a client's datagram carries before its payload.
struct UdpHeader {
    uint8_t frag = 0;
    address DstAddr;
    std::size_t payloadOffset = 0;
};

// RSV (2, not checked), FRAG, then the destination as a SOCKS5 request
// carries it, from one whole datagram. Fewer than 3 bytes: "short buffer";
// an unknown ATYP: "unrecognized address type"; a datagram that ends inside
// the address or port: "unexpected EOF".
Expected<UdpHeader, std::string> readUdpHeader(std::string_view datagram);

// 0x05 0x03 0x00 and the destination: what opens a flow's tunnel upstream. A
// name stays a name, for the upstream to resolve.
Expected<std::string, std::string> writeRequestConnect(const address& destination);

// Appends one frame: 0x0A 0x06, the payload's length (big-endian, at most
// 65535) and the payload.
void packUdp(std::string& out, std::string_view payload);

// Appends a reply datagram: 0x00 0x00 0x00, the destination as writeAddr
// writes it, and the payload.
std::optional<std::string> packDatagram(std::string& out, const address& destination, std::string_view payload);

// The next frame in bytes read from the tunnel. A frame starts with 0x0A,
// 0x0F or 0xEE followed by 0x06; a starting byte followed by anything else is
// skipped together with that byte, and any other byte alone.
struct FrameScan {
    std::size_t skipped = 0;      // bytes in front that belong to no frame
    bool complete = false;        // a whole frame follows them
    std::size_t payloadSize = 0;  // its payload, after its 4-byte header
};
FrameScan scanFrame(std::string_view bytes);

}  // namespace zantaro::core::proxy
