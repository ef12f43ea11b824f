#include "channel_frame.h"

namespace zantaro::shell {

std::optional<PacketType> packetTypeFromByte(uint8_t byte) {
    switch (static_cast<PacketType>(byte)) {
        case PacketType::auth:
        case PacketType::logout:
        case PacketType::update:
        case PacketType::createListCompleted:
        case PacketType::restoreCompleted:
        case PacketType::portOnlineUpdate:
        case PacketType::updateSetting:
        case PacketType::httpStartError:
        case PacketType::proxyError:
        case PacketType::log:
            return static_cast<PacketType>(byte);
    }
    return std::nullopt;
}

namespace channel {

QByteArray encodeAuthReply(bool accepted) {
    const char reply[] = {static_cast<char>(kMagic1),
                          static_cast<char>(kMagic2),
                          0,
                          0,
                          0,
                          4,
                          static_cast<char>(PacketType::auth),
                          static_cast<char>(accepted ? 1 : 0),
                          0,
                          static_cast<char>(kMagic2)};
    return QByteArray(reply, sizeof reply);
}

void FrameReader::feed(QByteArrayView bytes) {
    if (broken_) return;
    if (skipRemaining_ > 0) {
        const auto skipped = std::min<uint64_t>(skipRemaining_, static_cast<uint64_t>(bytes.size()));
        skipRemaining_ -= skipped;
        bytes = bytes.sliced(static_cast<qsizetype>(skipped));
    }
    buffer_.append(bytes);
}

FrameReader::Status FrameReader::next(Frame& frame) {
    if (broken_) return Status::BadMagic;
    if (skipRemaining_ > 0) return Status::NeedMore;

    if (bodySize_ == 0) {
        if (buffer_.size() < kHeaderSize) return Status::NeedMore;
        const auto* header = reinterpret_cast<const unsigned char*>(buffer_.constData());
        if (header[0] != kMagic1 || header[1] != kMagic2) {
            broken_ = true;
            buffer_.clear();
            return Status::BadMagic;
        }
        const uint32_t size =
            (uint32_t(header[2]) << 24) | (uint32_t(header[3]) << 16) | (uint32_t(header[4]) << 8) | header[5];
        buffer_.remove(0, kHeaderSize);
        if (size < kMinBody || size > maxBody_) {
            const auto buffered = std::min<uint64_t>(size, static_cast<uint64_t>(buffer_.size()));
            buffer_.remove(0, static_cast<qsizetype>(buffered));
            skipRemaining_ = size - buffered;
            return Status::Dropped;
        }
        bodySize_ = size;
    }

    if (static_cast<uint64_t>(buffer_.size()) < bodySize_) return Status::NeedMore;
    frame.type = static_cast<uint8_t>(buffer_[0]);
    frame.payload = buffer_.mid(1, static_cast<qsizetype>(bodySize_) - 3);
    buffer_.remove(0, static_cast<qsizetype>(bodySize_));
    bodySize_ = 0;
    return Status::Frame;
}

}  // namespace channel
}  // namespace zantaro::shell
