/*
 * Encodes and decodes app channel frames. encodeFrame builds a complete frame in one string.
 * FrameReader keeps fed bytes in a buffer with a read offset and hands out one frame per call to
 * next. It compacts the buffer only once no whole frame remains.
 */
#include "channel_frame.h"

namespace zantaro::core::channel {

std::string encodeFrame(PacketType type, std::string_view payload) {
    // The size counts the type byte, the payload and the two trailer bytes, so a 5-byte payload
    // gives 8.
    const auto size = static_cast<uint32_t>(payload.size() + 3);
    std::string frame;
    frame.reserve(kHeaderSize + size);
    frame.push_back(static_cast<char>(kHeader1));
    frame.push_back(static_cast<char>(kHeader2));
    // Written big-endian: a size of 8 goes out as 00 00 00 08.
    for (int shift = 24; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((size >> shift) & 0xFF));
    frame.push_back(static_cast<char>(type));
    frame.append(payload);
    frame.push_back('\0');
    frame.push_back(static_cast<char>(0xF5));
    return frame;
}

// Returns after at most one frame, so the caller loops until NeedMore; consumed bytes stay in the
// buffer until a NeedMore return erases them.
FrameReader::Status FrameReader::next(Frame& frame) {
    for (;;) {
        std::string_view pending(buffer_.data() + offset_, buffer_.size() - offset_);
        if (pending.size() < kHeaderSize) break;
        const auto* header = reinterpret_cast<const unsigned char*>(pending.data());
        uint32_t size = 0;
        // A header without the 0x0A 0xF5 mark leaves size at 0, so the check below skips these 6
        // bytes.
        if (header[0] == kHeader1 && header[1] == kHeader2) {
            size = (uint32_t(header[2]) << 24) | (uint32_t(header[3]) << 16) | (uint32_t(header[4]) << 8) | header[5];
        }
        if (size <= 1) {
            offset_ += kHeaderSize;
            continue;
        }
        // Checked before waiting for the body, so an oversized announcement is refused without
        // buffering it.
        if (size > maxBody_) return Status::TooLarge;
        if (pending.size() < kHeaderSize + size) break;
        std::string_view body = pending.substr(kHeaderSize, size);
        frame.type = static_cast<uint8_t>(body[0]);
        // The payload is the body minus the type byte and the two trailer bytes; a 2-byte body
        // gives an empty payload.
        frame.payload.assign(body.size() >= 3 ? body.substr(1, body.size() - 3) : std::string_view{});
        offset_ += kHeaderSize + size;
        return Status::Frame;
    }
    // Keep the buffer from growing with consumed bytes.
    buffer_.erase(0, offset_);
    offset_ = 0;
    return Status::NeedMore;
}

}  // namespace zantaro::core::channel
