// The app channel's frame, as both ends write and read it: 0x0A 0xF5, a
// big-endian 32-bit size, then `size` bytes of body (the type byte, the
// payload and the trailer 0x00 0xF5). No I/O here: bytes in, frames out.
// Header-only so the core and the application share one reading of the
// stream without the application linking the core's internals.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zantaro::channel {

enum class PacketType : uint8_t {
    Auth = 1,
    Logout = 2,
    Update = 3,
    CreateListCompleted = 4,
    RestoreCompleted = 5,
    PortOnlineUpdate = 6,
    UpdateSetting = 7,
    // Where the local API stands, sent whenever that changes: the JSON
    // object of GetHttpState.
    ApiState = 8,
    // The window's listener is asked to leave the ports "first:count" (a
    // range the local API sets over it); it answers with MoveComunicate once
    // it listens outside them.
    MoveOutside = 9,
    HttpStartError = 101,
    ProxyError = 102,
    Log = 103,
};

// Nothing for a byte that names no packet type.
inline std::optional<PacketType> packetTypeFromByte(uint8_t byte) {
    switch (static_cast<PacketType>(byte)) {
        case PacketType::Auth:
        case PacketType::Logout:
        case PacketType::Update:
        case PacketType::CreateListCompleted:
        case PacketType::RestoreCompleted:
        case PacketType::PortOnlineUpdate:
        case PacketType::UpdateSetting:
        case PacketType::ApiState:
        case PacketType::MoveOutside:
        case PacketType::HttpStartError:
        case PacketType::ProxyError:
        case PacketType::Log:
            return static_cast<PacketType>(byte);
    }
    return std::nullopt;
}

inline constexpr size_t kHeaderSize = 6;
inline constexpr uint8_t kHeader1 = 0x0A;
inline constexpr uint8_t kHeader2 = 0xF5;
// The type byte and the two trailer bytes.
inline constexpr uint32_t kFrameOverhead = 3;

inline std::string encodeFrame(uint8_t type, std::string_view payload) {
    const auto size = static_cast<uint32_t>(payload.size() + kFrameOverhead);
    std::string frame;
    frame.reserve(kHeaderSize + size);
    frame.push_back(static_cast<char>(kHeader1));
    frame.push_back(static_cast<char>(kHeader2));
    for (int shift = 24; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((size >> shift) & 0xFF));
    frame.push_back(static_cast<char>(type));
    frame.append(payload);
    frame.push_back('\0');
    frame.push_back(static_cast<char>(0xF5));
    return frame;
}

inline std::string encodeFrame(PacketType type, std::string_view payload) {
    return encodeFrame(static_cast<uint8_t>(type), payload);
}

struct Frame {
    uint8_t type = 0;
    std::string payload;
};

// Cuts frames out of a byte stream however it is split into reads.
//
// - A header that does not begin with 0x0A 0xF5 is taken whole (6 bytes) and
//   reported as BadHeader; reading on takes the next 6 bytes as a header.
// - A size of 0 or 1 announces no body: the header alone is taken.
// - A body of 2 bytes is a type without payload; the trailer is never checked.
// - A size above `maxBody` is reported once as Oversized as soon as its header
//   arrives, and the body is skipped as it streams past, never buffered.
//
// What an end does after BadHeader or Oversized (read on, or close) is its
// own choice; the bytes consumed are the same at both ends.
class FrameReader {
public:
    enum class Status { NeedMore, Frame, BadHeader, Oversized };

    explicit FrameReader(uint32_t maxBody) : maxBody_(maxBody) {}

    void setMaxBody(uint32_t maxBody) { maxBody_ = maxBody; }

    void feed(std::string_view bytes) {
        if (skipRemaining_ > 0) {
            const auto skipped = static_cast<size_t>(std::min<uint64_t>(skipRemaining_, bytes.size()));
            skipRemaining_ -= skipped;
            bytes.remove_prefix(skipped);
        }
        buffer_.append(bytes);
    }

    Status next(Frame& frame) {
        if (skipRemaining_ > 0) return Status::NeedMore;
        for (;;) {
            const std::string_view pending = std::string_view(buffer_).substr(offset_);
            if (bodySize_ == 0) {
                if (pending.size() < kHeaderSize) return compact();
                const auto* header = reinterpret_cast<const unsigned char*>(pending.data());
                offset_ += kHeaderSize;
                if (header[0] != kHeader1 || header[1] != kHeader2) return Status::BadHeader;
                const uint32_t size = (uint32_t(header[2]) << 24) | (uint32_t(header[3]) << 16) |
                                      (uint32_t(header[4]) << 8) | header[5];
                if (size <= 1) continue;
                if (size > maxBody_) {
                    const size_t buffered = std::min<size_t>(size, pending.size() - kHeaderSize);
                    offset_ += buffered;
                    skipRemaining_ = size - buffered;
                    compact();
                    return Status::Oversized;
                }
                bodySize_ = size;
                continue;
            }
            if (pending.size() < bodySize_) return compact();
            const std::string_view body = pending.substr(0, bodySize_);
            frame.type = static_cast<uint8_t>(body[0]);
            const size_t payloadSize = body.size() >= kFrameOverhead ? body.size() - kFrameOverhead : 0;
            frame.payload.assign(body.substr(1, payloadSize));
            offset_ += bodySize_;
            bodySize_ = 0;
            return Status::Frame;
        }
    }

    // A header has been read and its body has not all arrived (or been skipped).
    bool midFrame() const { return bodySize_ > 0 || skipRemaining_ > 0; }

private:
    // Keeps the buffer from growing with consumed bytes.
    Status compact() {
        buffer_.erase(0, offset_);
        offset_ = 0;
        return Status::NeedMore;
    }

    uint32_t maxBody_;
    std::string buffer_;
    size_t offset_ = 0;
    uint32_t bodySize_ = 0;  // of the frame whose header was taken
    uint64_t skipRemaining_ = 0;
};

}  // namespace zantaro::channel
