// The app channel's frame, as the application reads it: 0x0A 0xF5, a
// big-endian 32-bit size, then `size` bytes of body (the type byte, the
// payload and the trailer 0x00 0xF5). No I/O here: bytes in, frames out.
#pragma once

#include "packet_type.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>

namespace zantaro::shell::channel {

inline constexpr qsizetype kHeaderSize = 6;
inline constexpr uint8_t kMagic1 = 0x0A;
inline constexpr uint8_t kMagic2 = 0xF5;
// A body is at least the type byte and the trailer.
inline constexpr uint32_t kMinBody = 3;

// The application's only frame: the answer to the core's token.
QByteArray encodeAuthReply(bool accepted);

struct Frame {
    uint8_t type = 0;
    QByteArray payload;
};

// Cuts frames out of a byte stream however it is split into reads. A body
// larger than the cap, or too short to hold a type and the trailer, is
// skipped as it streams past (never buffered) and reported once as Dropped.
class FrameReader {
public:
    enum class Status {
        NeedMore,  // no whole frame yet
        Frame,     // one frame taken
        Dropped,   // a frame's body was out of bounds and is being skipped
        BadMagic,  // the stream is not (or no longer) in frames: nothing more can be read
    };

    explicit FrameReader(uint32_t maxBody) : maxBody_(maxBody) {}

    void setMaxBody(uint32_t maxBody) { maxBody_ = maxBody; }
    void feed(QByteArrayView bytes);
    Status next(Frame& frame);

    // A header has been read and its body has not all arrived yet.
    bool midFrame() const { return bodySize_ > 0 || skipRemaining_ > 0; }

private:
    uint32_t maxBody_;
    QByteArray buffer_;
    uint32_t bodySize_ = 0;  // of the frame whose header was taken
    uint64_t skipRemaining_ = 0;
    bool broken_ = false;
};

}  // namespace zantaro::shell::channel
