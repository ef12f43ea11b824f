/*
 * Tests the channel's framing: encodeAuthReply's fixed bytes, the map from bytes to PacketType,
 * and FrameReader. FrameReader is fed bytes in any pieces and asked through next() for a Frame,
 * NeedMore, Dropped or BadMagic. A header is two fixed bytes and a four-byte big-endian body size.
 * A body whose size is out of bounds is skipped without being kept, while a wrong magic leaves
 * later valid frames unread.
 */
#include "channel_frame.h"

#include "channel_peer.h"
#include "qt_gtest.h"

#include <gtest/gtest.h>

namespace zantaro::shell::channel {
namespace {

using Status = FrameReader::Status;

QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values) out.append(static_cast<char>(v));
    return out;
}

// Builds a whole encoded frame with the shared test helper, so tests need not write headers by
// hand.
QByteArray frame(uint8_t type, const std::string& payload) {
    return QByteArray::fromStdString(test::channelFrame(type, payload));
}

TEST(ChannelFrame, AuthRepliesAreTheTenBytesTheCoreExpects) {
    // The two replies differ only in the one byte that the flag sets.
    EXPECT_EQ(encodeAuthReply(true), bytes({0x0A, 0xF5, 0x00, 0x00, 0x00, 0x04, 0x01, 0x01, 0x00, 0xF5}));
    EXPECT_EQ(encodeAuthReply(false), bytes({0x0A, 0xF5, 0x00, 0x00, 0x00, 0x04, 0x01, 0x00, 0x00, 0xF5}));
}

TEST(ChannelFrame, EveryPacketTypeByteIsKnownAndNoOther) {
    const std::set<int> known = {1, 2, 3, 4, 5, 6, 7, 101, 102, 103};
    // All 256 byte values are tried, and each one that is accepted must map to an enum whose value
    // is that same byte.
    for (int byte = 0; byte < 256; ++byte) {
        const auto type = packetTypeFromByte(static_cast<uint8_t>(byte));
        EXPECT_EQ(type.has_value(), known.count(byte) == 1) << byte;
        if (type) {
            EXPECT_EQ(static_cast<int>(*type), byte);
        }
    }
}

TEST(ChannelFrame, FramesAreCutOutHoweverTheBytesArrive) {
    const QByteArray stream = frame(3, "{\"index\":60001}") + frame(5, "") + frame(103, "log line");
    // Pieces of 1, 2, 5 and 7 bytes split headers and bodies at many offsets; std::min trims the
    // last piece. After each feed, next() is drained, since one feed can complete several frames.
    for (qsizetype piece : {qsizetype(1), qsizetype(2), qsizetype(5), qsizetype(7), stream.size()}) {
        FrameReader reader(1024);
        std::vector<Frame> frames;
        for (qsizetype at = 0; at < stream.size(); at += piece) {
            reader.feed(QByteArrayView(stream).sliced(at, std::min(piece, stream.size() - at)));
            Frame f;
            while (reader.next(f) == Status::Frame) frames.push_back(f);
        }
        ASSERT_EQ(frames.size(), 3u) << "pieces of " << piece;
        EXPECT_EQ(frames[0].type, 3);
        EXPECT_EQ(frames[0].payload, QByteArray("{\"index\":60001}"));
        EXPECT_EQ(frames[1].type, 5);
        EXPECT_TRUE(frames[1].payload.isEmpty());
        EXPECT_EQ(frames[2].type, 103);
        EXPECT_EQ(frames[2].payload, QByteArray("log line"));
        // After the last frame no partial bytes are held.
        EXPECT_FALSE(reader.midFrame());
    }
}

TEST(ChannelFrame, ATrailerIsNotChecked) {
    FrameReader reader(64);
    // The size 5 covers the type byte, the two payload bytes and two trailer bytes; the arbitrary
    // trailer values show that its content is not checked.
    reader.feed(bytes({0x0A, 0xF5, 0, 0, 0, 5, 4, 'k', 'y', 0x12, 0x34}));
    Frame f;
    ASSERT_EQ(reader.next(f), Status::Frame);
    EXPECT_EQ(f.payload, QByteArray("ky"));
}

TEST(ChannelFrame, AHeaderWithoutTheMagicEndsTheStream) {
    FrameReader reader(64);
    // Only the first byte differs from a valid header's.
    reader.feed(bytes({0x0B, 0xF5, 0, 0, 0, 3, 5, 0, 0xF5}));
    Frame f;
    EXPECT_EQ(reader.next(f), Status::BadMagic);
    reader.feed(frame(5, ""));
    EXPECT_EQ(reader.next(f), Status::BadMagic);
}

TEST(ChannelFrame, BodiesOutOfBoundsAreSkippedAndReadingGoesOn) {
    struct Case {
        uint32_t size;
        const char* what;
    };
    // Sizes 0, 1 and 2 are too small for a type byte and a two-byte trailer; 65 is one past the
    // reader's cap of 64.
    for (const Case& c : {Case{0, "empty"}, Case{1, "type only"}, Case{2, "no trailer"}, Case{65, "over the cap"},
                          Case{0x7FFFFFFF, "huge"}}) {
        FrameReader reader(64);
        QByteArray header = bytes({0x0A, 0xF5});
        // The size is written most significant byte first, the order the reader decodes.
        for (int shift = 24; shift >= 0; shift -= 8) header.append(static_cast<char>((c.size >> shift) & 0xFF));
        reader.feed(header);
        Frame f;
        EXPECT_EQ(reader.next(f), Status::Dropped) << c.what;
        // For the small sizes, exactly that many bytes are skipped, so the frame fed next starts
        // at a header.
        if (c.size < 4096) {
            // The skipped body streams past without being kept, then frames read again.
            reader.feed(QByteArray(static_cast<qsizetype>(c.size), 'x'));
            reader.feed(frame(4, "key"));
            ASSERT_EQ(reader.next(f), Status::Frame) << c.what;
            EXPECT_EQ(f.payload, QByteArray("key"));
        } else {
            // 100000 bytes fall far short of the huge size, so the reader is still skipping:
            // NeedMore, and still mid-frame.
            reader.feed(QByteArray(100000, 'x'));
            EXPECT_EQ(reader.next(f), Status::NeedMore) << c.what;
            EXPECT_TRUE(reader.midFrame());
        }
    }
}

TEST(ChannelFrame, MidFrameIsTrueFromTheHeaderToTheEndOfTheBody) {
    FrameReader reader(64);
    const QByteArray whole = frame(102, "42:busy");
    // Eight bytes are the six-byte header and the first two body bytes.
    reader.feed(whole.left(8));
    Frame f;
    EXPECT_EQ(reader.next(f), Status::NeedMore);
    EXPECT_TRUE(reader.midFrame());
    reader.feed(whole.mid(8));
    EXPECT_EQ(reader.next(f), Status::Frame);
    EXPECT_FALSE(reader.midFrame());
}

TEST(ChannelFrame, TheCapCanBeRaised) {
    FrameReader reader(8);
    const QByteArray big = frame(103, std::string(100, 'l'));
    reader.feed(big);
    Frame f;
    EXPECT_EQ(reader.next(f), Status::Dropped);
    // The first big frame's body was skipped in full, so the second feed starts at a header, and
    // the raised cap applies to it.
    reader.setMaxBody(1024);
    reader.feed(big);
    ASSERT_EQ(reader.next(f), Status::Frame);
    EXPECT_EQ(f.payload.size(), 100);
}

}  // namespace
}  // namespace zantaro::shell::channel
