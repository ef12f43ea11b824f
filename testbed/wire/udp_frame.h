// The frames that carry UDP payloads on a tunnel after a UDP ASSOCIATE:
// MARKER 0x06 LEN(2, big-endian) PAYLOAD. A client writes the marker 0x0A;
// an upstream may answer with 0x0A, 0x0F or 0xEE.
#pragma once

#include "testbed/wire/socks5.h"

#include <cstdint>
#include <initializer_list>

namespace zantaro::testbed::wire {

inline constexpr uint8_t FrameMarker = 0x0A;
inline constexpr uint8_t FrameTag = 0x06;
inline constexpr size_t FrameHeaderSize = 4;

struct Frame {
    uint8_t marker = FrameMarker;
    ByteView payload;
};

// One frame from the front of `bytes`. The upstream reads a client strictly:
// a first byte outside `markers` or a second byte other than 0x06 is an error,
// never skipped, so a client that frames wrongly is caught.
Parsed<Frame> parseFrame(ByteView bytes, std::initializer_list<uint8_t> markers = {FrameMarker});

// Appends one frame; the payload must fit in 65535 bytes.
void appendFrame(Bytes& out, uint8_t marker, ByteView payload);

}  // namespace zantaro::testbed::wire
