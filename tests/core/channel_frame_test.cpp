/*
 * Checks the channel's framing. encodeFrame writes the magic bytes 0x0A 0xF5, a four-byte
 * big-endian size, then the type byte, the payload and the trailer NUL 0xF5. The size counts the
 * type, the payload and the trailer. FrameReader takes bytes through feed and answers each next
 * call with a frame, a bad header, an oversized body, or a need for more bytes. It must give the
 * same answers however the stream is split into pieces.
 */
#include "zantaro/channel_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zantaro::channel {
namespace {

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

TEST(ChannelFrame, EncodesEachPacketTypeByteForByte) {
    struct Case {
        PacketType type;
        std::string payload;
        // Take Auth with "tok": the size is 6, one type byte plus three payload bytes plus the two
        // trailer bytes.
        std::string expected;
    } cases[] = {
        {PacketType::RestoreCompleted, "", bytes({0x0A, 0xF5, 0, 0, 0, 3, 5, 0, 0xF5})},
        {PacketType::PortOnlineUpdate, "60001", bytes({0x0A, 0xF5, 0, 0, 0, 8, 6}) + "60001" + bytes({0, 0xF5})},
        {PacketType::Auth, "tok", bytes({0x0A, 0xF5, 0, 0, 0, 6, 1}) + "tok" + bytes({0, 0xF5})},
        {PacketType::Update, "null", bytes({0x0A, 0xF5, 0, 0, 0, 7, 3}) + "null" + bytes({0, 0xF5})},
        {PacketType::CreateListCompleted, "api", bytes({0x0A, 0xF5, 0, 0, 0, 6, 4}) + "api" + bytes({0, 0xF5})},
        {PacketType::UpdateSetting, "60000:20", bytes({0x0A, 0xF5, 0, 0, 0, 11, 7}) + "60000:20" + bytes({0, 0xF5})},
        {PacketType::HttpStartError, "HTTP Start error",
         bytes({0x0A, 0xF5, 0, 0, 0, 19, 101}) + "HTTP Start error" + bytes({0, 0xF5})},
        {PacketType::ProxyError, "p:e", bytes({0x0A, 0xF5, 0, 0, 0, 6, 102}) + "p:e" + bytes({0, 0xF5})},
        {PacketType::Log, "x", bytes({0x0A, 0xF5, 0, 0, 0, 4, 103}) + "x" + bytes({0, 0xF5})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encodeFrame(c.type, c.payload), c.expected) << int(c.type);
    }
}

TEST(ChannelFrame, SizeCountsTypePayloadAndTrailer) {
    // A 300-byte payload gives a size of 303, and 6 header bytes plus 303 make 309.
    std::string frame = encodeFrame(PacketType::Update, std::string(300, 'x'));
    EXPECT_EQ(frame.size(), 309u);
    EXPECT_EQ(static_cast<unsigned char>(frame[4]), 0x01);  // 303 = 0x012F
    EXPECT_EQ(static_cast<unsigned char>(frame[5]), 0x2F);
}

// Builds a header alone, with the magic and the big-endian size but no body, for cases whose body
// is written by hand.
std::string header(uint32_t size) {
    std::string out = bytes({0x0A, 0xF5});
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((size >> shift) & 0xFF));
    return out;
}

// What a reader makes of a stream fed in pieces of `piece` bytes, one word
// per event: "3:hello" for a frame, "bad header", "oversized".
std::vector<std::string> readAll(FrameReader& reader, const std::string& stream, size_t piece) {
    std::vector<std::string> events;
    for (size_t at = 0; at < stream.size(); at += piece) {
        reader.feed(std::string_view(stream).substr(at, piece));
        Frame frame;
        // After each piece, next is called until it needs more, so every event the piece completes
        // is recorded before the next feed.
        for (auto status = reader.next(frame); status != FrameReader::Status::NeedMore; status = reader.next(frame)) {
            if (status == FrameReader::Status::Frame) events.push_back(std::to_string(frame.type) + ":" + frame.payload);
            if (status == FrameReader::Status::BadHeader) events.push_back("bad header");
            if (status == FrameReader::Status::Oversized) events.push_back("oversized");
        }
    }
    return events;
}

// Both ends of the channel read with this one reader: each case holds
// however the bytes are split into reads.
TEST(FrameReader, ReadsEveryStreamTheSameHoweverItIsSplit) {
    struct Case {
        const char* what;
        std::string stream;
        std::vector<std::string> events;
        // midFrame is true only when a header has announced a body the reader has not finished,
        // including one it is skipping. Half a header leaves it false. A mismatched header is
        // dropped six bytes at a time. Sizes 0 and 1 produce no event. The last two body bytes are
        // dropped unchecked, so a two-byte body yields only its type.
        bool midFrame = false;
    } cases[] = {
        {"frames back to back",
         encodeFrame(PacketType::Auth, bytes({1})) + encodeFrame(PacketType::Update, "") +
             encodeFrame(PacketType::Log, "hello"),
         {"1:\x01", "3:", "103:hello"}},
        {"the application's auth reply", bytes({0x0A, 0xF5, 0, 0, 0, 4, 1, 1, 0, 0xF5}), {"1:\x01"}},
        {"a foreign header is taken 6 bytes at a time",
         "garbag" + encodeFrame(PacketType::Update, ""), {"bad header", "3:"}},
        {"a header with a wrong second magic byte",
         bytes({0x0A, 0xF6, 0, 0, 0, 3}) + encodeFrame(PacketType::RestoreCompleted, ""), {"bad header", "5:"}},
        {"sizes 0 and 1 announce no body",
         header(0) + header(1) + encodeFrame(PacketType::Update, "x"), {"3:x"}},
        {"a body of two bytes is a type without payload", header(2) + bytes({3, 0}), {"3:"}},
        {"the trailer is not checked", header(5) + bytes({4, 'k', 'y', 0x12, 0x34}), {"4:ky"}},
        {"an oversized body is skipped and reading goes on",
         header(65) + std::string(65, 'x') + encodeFrame(PacketType::CreateListCompleted, "key"),
         {"oversized", "4:key"}},
        {"a huge size is refused before its body arrives", header(0x7FFFFFFF) + std::string(1000, 'x'),
         {"oversized"}, true},
        {"a negative signed size is huge", header(0xFFFFFFFF), {"oversized"}, true},
        {"half a frame waits for the rest", encodeFrame(PacketType::ProxyError, "42:busy").substr(0, 9), {}, true},
        {"half a header waits for the rest", bytes({0x0A, 0xF5, 0}), {}},
    };
    for (const auto& c : cases) {
        // Pieces of 1, 2, 5 and 7 bytes and the whole stream at once all run against a fresh
        // reader each time.
        for (size_t piece : {size_t(1), size_t(2), size_t(5), size_t(7), c.stream.size()}) {
            // A cap of 64 makes a 65-byte body oversized. It is skipped and the next frame still
            // reads.
            FrameReader reader(64);
            EXPECT_EQ(readAll(reader, c.stream, piece), c.events) << c.what << ", pieces of " << piece;
            EXPECT_EQ(reader.midFrame(), c.midFrame) << c.what << ", pieces of " << piece;
        }
    }
}

TEST(FrameReader, TheCapCanBeRaised) {
    // A cap of 8 refuses the 103-byte body. The same reader, after skipping it, reads the frame
    // once setMaxBody raises the cap to 1024.
    FrameReader reader(8);
    const std::string big = encodeFrame(PacketType::Log, std::string(100, 'l'));
    EXPECT_EQ(readAll(reader, big, big.size()), std::vector<std::string>{"oversized"});
    reader.setMaxBody(1024);
    EXPECT_EQ(readAll(reader, big, big.size()), std::vector<std::string>{"103:" + std::string(100, 'l')});
}

}  // namespace
}  // namespace zantaro::channel
