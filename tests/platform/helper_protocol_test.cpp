/*
 * Checks the helper channel's length-prefixed frames and the JSON requests and messages they
 * carry. FrameReader is fed bytes through append and hands out whole payloads one at a time from
 * next. It reports NeedMore until a frame is complete, and TooLarge once a header announces more
 * than MaxFrameSize. The message tests round-trip each kind through encode and parse, then list
 * payloads the parsers refuse.
 */
#include "helper_protocol.h"

#include <gtest/gtest.h>

namespace zantaro::platform::helper {
namespace {

using Status = FrameReader::Status;

TEST(HelperFrames, AFrameSplitAtEveryByteComesOutWhole) {
    const std::string frame = encodeFrame(R"({"call":"getVersion"})");
    // The header is a 4-byte big-endian length: 0x15 is 21, the length of the payload.
    ASSERT_EQ(frame.substr(0, 4), std::string("\0\0\0\x15", 4));
    FrameReader reader;
    std::string payload;
    // Feeding one byte at a time, every prefix short of the last byte leaves the frame incomplete.
    for (size_t i = 0; i + 1 < frame.size(); ++i) {
        reader.append(frame.substr(i, 1));
        ASSERT_EQ(reader.next(payload), Status::NeedMore) << i;
    }
    reader.append(frame.substr(frame.size() - 1));
    ASSERT_EQ(reader.next(payload), Status::Frame);
    EXPECT_EQ(payload, R"({"call":"getVersion"})");
    // Once the frame is taken, nothing is buffered, so the next call waits again.
    EXPECT_EQ(reader.next(payload), Status::NeedMore);
}

TEST(HelperFrames, FramesThatArriveTogetherComeOutOneByOne) {
    FrameReader reader;
    const std::string third = encodeFrame("third");
    // An empty payload is a valid frame. Of the third frame only its 4-byte header and 2 payload
    // bytes arrive, so it needs the rest.
    reader.append(encodeFrame("first") + encodeFrame("") + third.substr(0, 6));
    std::string payload;
    ASSERT_EQ(reader.next(payload), Status::Frame);
    EXPECT_EQ(payload, "first");
    ASSERT_EQ(reader.next(payload), Status::Frame);
    EXPECT_EQ(payload, "");
    EXPECT_EQ(reader.next(payload), Status::NeedMore);
    reader.append(third.substr(6));
    ASSERT_EQ(reader.next(payload), Status::Frame);
    EXPECT_EQ(payload, "third");
}

TEST(HelperFrames, AnOversizedFrameIsRefusedFromItsHeader) {
    FrameReader reader;
    std::string payload;
    // A payload of exactly MaxFrameSize is still accepted, so the limit is inclusive.
    reader.append(encodeFrame(std::string(MaxFrameSize, 'x')));
    EXPECT_EQ(reader.next(payload), Status::Frame);
    // Only the header of the next one has come: it is already too large.
    reader.append(std::string("\0\1\0\1", 4));
    // The header alone is enough to refuse the frame. Repeated calls keep answering TooLarge
    // rather than waiting for more bytes.
    EXPECT_EQ(reader.next(payload), Status::TooLarge);
    EXPECT_EQ(reader.next(payload), Status::TooLarge);
    FrameReader huge;
    // The largest length a 4-byte header can announce.
    huge.append("\xff\xff\xff\xff");
    EXPECT_EQ(huge.next(payload), Status::TooLarge);
}

TEST(HelperMessages, RequestsAndMessagesRoundTrip) {
    for (const HelperRequest& request :
         {HelperRequest{}, HelperRequest{HelperRequest::Kind::InstallToPath, "/tmp/new", "/opt/zantaro"},
          HelperRequest{HelperRequest::Kind::InstallApp, "/tmp/new", {}}}) {
        const auto parsed = parseRequest(encodeRequest(request));
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->kind, request.kind);
        EXPECT_EQ(parsed->from, request.from);
        EXPECT_EQ(parsed->to, request.to);
    }
    using Kind = AppMessage::Kind;
    for (const AppMessage& message : {AppMessage{Kind::Version, {}, "1.0.0"},
                                      AppMessage{Kind::Version, {}, "1.0.0", std::string(64, 'a')}, AppMessage{Kind::NeedExitApp, {}, {}},
                                      AppMessage{Kind::Message, "ERROR", "WRITE_FAILED"},
                                      AppMessage{Kind::LogStdOut, {}, "line"}, AppMessage{Kind::LogStdErr, {}, "err"}}) {
        const auto parsed = parseMessage(encodeMessage(message));
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->kind, message.kind);
        EXPECT_EQ(parsed->type, message.type);
        EXPECT_EQ(parsed->text, message.text);
        EXPECT_EQ(parsed->digest, message.digest);
    }
}

TEST(HelperMessages, MalformedPayloadsAreRefused) {
    // Refused requests: empty text, non-JSON, an array, a call that is not a string, an unknown
    // call, installToPath without a destination or with a numeric one, and installApp without a
    // source.
    for (const char* payload : {"", "not json", "[]", R"({"call":1})", R"({"call":"unknown"})",
                                R"({"call":"installToPath","from":"/a"})", R"({"call":"installToPath","from":"/a","to":2})",
                                R"({"call":"installApp"})"})
        EXPECT_FALSE(parseRequest(payload)) << payload;
    // Refused messages: an object with no call, and messages missing fields that their kind needs.
    for (const char* payload : {"{}", R"({"call":"version"})", R"({"call":"sendMessage","type":"ERROR"})"})
        EXPECT_FALSE(parseMessage(payload)) << payload;
}

}  // namespace
}  // namespace zantaro::platform::helper
