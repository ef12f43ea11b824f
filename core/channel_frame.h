// The app channel's frame: 0x0A 0xF5, a big-endian signed 32-bit size, a type
// byte, the payload, 0x00 0xF5. The size counts the type, payload and trailer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zantaro::core::channel {

enum class PacketType : uint8_t {
    Auth = 1,
    Logout = 2,
    Update = 3,
    CreateListCompleted = 4,
    RestoreCompleted = 5,
    PortOnlineUpdate = 6,
    UpdateSetting = 7,
    HttpStartError = 101,
    ProxyError = 102,
    Log = 103,
};

inline constexpr size_t kHeaderSize = 6;
inline constexpr uint8_t kHeader1 = 0x0A;
inline constexpr uint8_t kHeader2 = 0xF5;

std::string encodeFrame(PacketType type, std::string_view payload);

struct Frame {
    uint8_t type = 0;
    std::string payload;
};

// Cuts frames out of a byte stream, however the stream is split into reads.
// A header that does not begin with 0x0A 0xF5 is skipped 6 bytes at a time;
// a size of 0 or 1 announces no body. Bodies above `maxBody` are refused.
class FrameReader {
public:
    explicit FrameReader(uint32_t maxBody) : maxBody_(maxBody) {}

    enum class Status { NeedMore, Frame, TooLarge };

    void feed(std::string_view bytes) { buffer_.append(bytes); }
    Status next(Frame& frame);

private:
    uint32_t maxBody_;
    std::string buffer_;
    size_t offset_ = 0;
};

}  // namespace zantaro::core::channel
