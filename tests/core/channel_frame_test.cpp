#include "channel_frame.h"

#include <gtest/gtest.h>

#include <string>

namespace zantaro::core::channel {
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
    std::string frame = encodeFrame(PacketType::Update, std::string(300, 'x'));
    EXPECT_EQ(frame.size(), 309u);
    EXPECT_EQ(static_cast<unsigned char>(frame[4]), 0x01);  // 303 = 0x012F
    EXPECT_EQ(static_cast<unsigned char>(frame[5]), 0x2F);
}

TEST(FrameReader, CutsFramesHoweverTheStreamIsSplit) {
    std::string stream = encodeFrame(PacketType::Auth, bytes({1})) + encodeFrame(PacketType::Update, "") +
                         encodeFrame(PacketType::Log, "hello");
    for (size_t chunk : {size_t{1}, size_t{2}, size_t{5}, size_t{7}, stream.size()}) {
        FrameReader reader(4096);
        std::vector<Frame> frames;
        for (size_t i = 0; i < stream.size(); i += chunk) {
            reader.feed(std::string_view(stream).substr(i, chunk));
            Frame frame;
            while (reader.next(frame) == FrameReader::Status::Frame) frames.push_back(frame);
        }
        ASSERT_EQ(frames.size(), 3u) << "chunk " << chunk;
        EXPECT_EQ(frames[0].type, 1);
        EXPECT_EQ(frames[0].payload, bytes({1}));
        EXPECT_EQ(frames[1].type, 3);
        EXPECT_EQ(frames[1].payload, "");
        EXPECT_EQ(frames[2].payload, "hello");
    }
}

TEST(FrameReader, SkipsForeignHeadersSixBytesAtATime) {
    FrameReader reader(4096);
    reader.feed("garbag");                         // one foreign 6-byte header
    reader.feed(bytes({0x0A, 0xF5, 0, 0, 0, 1}));  // size 1 announces no body
    reader.feed(encodeFrame(PacketType::Update, ""));
    Frame frame;
    ASSERT_EQ(reader.next(frame), FrameReader::Status::Frame);
    EXPECT_EQ(frame.type, 3);
    EXPECT_EQ(reader.next(frame), FrameReader::Status::NeedMore);
}

TEST(FrameReader, RefusesOversizedBodiesWithoutWaitingForThem) {
    FrameReader reader(4096);
    reader.feed(bytes({0x0A, 0xF5, 0x7F, 0xFF, 0xFF, 0xFF}));
    Frame frame;
    EXPECT_EQ(reader.next(frame), FrameReader::Status::TooLarge);
    FrameReader negative(4096);
    negative.feed(bytes({0x0A, 0xF5, 0xFF, 0xFF, 0xFF, 0xFF}));  // -1 as a signed size
    EXPECT_EQ(negative.next(frame), FrameReader::Status::TooLarge);
}

TEST(FrameReader, ShortBodiesGiveAnEmptyPayload) {
    FrameReader reader(4096);
    reader.feed(bytes({0x0A, 0xF5, 0, 0, 0, 2, 3, 0}));
    Frame frame;
    ASSERT_EQ(reader.next(frame), FrameReader::Status::Frame);
    EXPECT_EQ(frame.type, 3);
    EXPECT_EQ(frame.payload, "");
}

}  // namespace
}  // namespace zantaro::core::channel
