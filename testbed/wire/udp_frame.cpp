/*
 * Reads and writes the 4-byte-header frames that carry UDP payloads on a tunnel. parseFrame checks
 * the marker, then the tag, then waits for the whole payload. appendFrame writes the same layout
 * at the end of a buffer.
 */
#include "testbed/wire/udp_frame.h"

#include <algorithm>
#include <stdexcept>

namespace zantaro::testbed::wire {

Parsed<Frame> parseFrame(ByteView bytes, std::initializer_list<uint8_t> markers) {
    Parsed<Frame> result;
    if (bytes.empty()) return result;
    // Each header byte is checked as soon as it arrives, so one bad byte fails at once.
    if (std::find(markers.begin(), markers.end(), bytes[0]) == markers.end()) {
        result.status = ParseStatus::Error;
        result.error = "bad frame marker " + std::to_string(bytes[0]);
        return result;
    }
    if (bytes.size() < 2) return result;
    if (bytes[1] != FrameTag) {
        result.status = ParseStatus::Error;
        result.error = "bad frame tag " + std::to_string(bytes[1]);
        return result;
    }
    if (bytes.size() < FrameHeaderSize) return result;
    size_t length = static_cast<size_t>(bytes[2]) << 8 | bytes[3];
    if (bytes.size() < FrameHeaderSize + length) return result;
    result.status = ParseStatus::Done;
    result.consumed = FrameHeaderSize + length;
    result.value.marker = bytes[0];
    // The payload is a view into `bytes` and is valid only as long as that buffer. Header 0x0A
    // 0x06 0x00 0x05 takes five payload bytes and consumes nine.
    result.value.payload = bytes.subspan(FrameHeaderSize, length);
    return result;
}

void appendFrame(Bytes& out, uint8_t marker, ByteView payload) {
    if (payload.size() > 0xFFFF) throw std::length_error("frame payload over 65535 bytes");
    out.push_back(marker);
    out.push_back(FrameTag);
    out.push_back(static_cast<uint8_t>(payload.size() >> 8));
    out.push_back(static_cast<uint8_t>(payload.size() & 0xFF));
    out.insert(out.end(), payload.begin(), payload.end());
}

}  // namespace zantaro::testbed::wire
