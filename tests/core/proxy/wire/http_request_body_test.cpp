#include "proxy/wire/http_request_body.h"

#include <gtest/gtest.h>

namespace zantaro::core {
namespace {

// --- counting a body through ---------------------------------------------------

struct BodyCase {
    std::string label;
    BodyFraming framing;
    std::string bytes;  // a body and what follows it
    size_t body;        // how many of them are the body's
    bool ended;
    std::string error;
};

class Bodies : public ::testing::TestWithParam<BodyCase> {};

// The same bytes whole, and a byte at a time: a body's end does not depend
// on how its pieces came.
TEST_P(Bodies, EndWhereTheirFramingSaysInAnyPieces) {
    const auto& c = GetParam();
    RequestBody whole(c.framing);
    const auto step = whole.take(c.bytes);
    EXPECT_EQ(step.body, c.body);
    EXPECT_EQ(step.ended, c.ended);
    EXPECT_EQ(step.error, c.error);
    EXPECT_EQ(whole.ended(), c.ended);

    RequestBody bytewise(c.framing);
    size_t taken = 0;
    std::string error;
    for (char byte : c.bytes) {
        if (bytewise.ended()) break;
        const auto one = bytewise.take(std::string_view(&byte, 1));
        if (!one.error.empty()) {
            error = one.error;
            break;
        }
        taken += one.body;
    }
    EXPECT_EQ(error, c.error);
    if (c.error.empty()) {
        EXPECT_EQ(taken, c.body);
    }
    EXPECT_EQ(bytewise.ended(), c.ended);
}

using Kind = BodyFraming::Kind;
const BodyFraming kChunked{Kind::Chunked, 0};
const std::string kNext = "GET /next HTTP/1.1\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, Bodies,
    ::testing::Values(
        BodyCase{"none", {}, kNext, 0, true, ""},
        BodyCase{"length", {Kind::Length, 5}, "hello" + kNext, 5, true, ""},
        BodyCase{"length_going_on", {Kind::Length, 9}, "hello", 5, false, ""},
        // A body that reads as a request is still a body.
        BodyCase{"length_holding_a_head", {Kind::Length, 20}, kNext + "X", 20, true, ""},
        BodyCase{"chunks", kChunked, "5\r\nhello\r\n1a\r\n" + std::string(26, 'z') + "\r\n0\r\n\r\n" + kNext, 47, true,
                 ""},
        BodyCase{"chunk_holding_a_head", kChunked, "14\r\n" + kNext + "\r\n0\r\n\r\n", 31, true, ""},
        BodyCase{"extensions_and_trailers", kChunked, "3;name=\"x\"\r\nabc\r\n0;last\r\nX-Sum: 1\r\nX-More: 2\r\n\r\n" + kNext,
                 48, true, ""},
        BodyCase{"bare_line_feeds", kChunked, "3\nabc\n0\n\n" + kNext, 9, true, ""},
        BodyCase{"upper_case_size", kChunked, "A\r\n0123456789\r\n0\r\n\r\n", 20, true, ""},
        BodyCase{"last_chunk_not_yet_ended", kChunked, "3\r\nabc\r\n0\r\nX-Sum: 1\r\n", 21, false, ""},
        BodyCase{"size_not_a_number", kChunked, "x\r\n", 0, false, "a chunk size that is not a number"},
        BodyCase{"size_too_long", kChunked, "1000000000000000\r\n", 15, false, "a chunk size of more than 15 digits"},
        BodyCase{"size_then_junk", kChunked, "5x\r\nhello\r\n", 1, false, "a chunk size followed by something else"},
        BodyCase{"data_longer_than_its_size", kChunked, "3\r\nabcd\r\n", 6, false, "chunk data longer than its size"},
        BodyCase{"cr_without_line_feed", kChunked, "3\rabc", 2, false, "a chunk size line with a CR but no line feed"}),
    [](const auto& info) { return info.param.label; });

TEST(BodiesInPieces, ALongBodyIsCountedNotScanned) {
    RequestBody body({Kind::Length, 1'000'000'000'000ull});
    const std::string piece(65536, 'x');
    for (int i = 0; i < 4; ++i) EXPECT_EQ(body.take(piece).body, piece.size());
    EXPECT_FALSE(body.ended());
    RequestBody chunk(kChunked);
    EXPECT_EQ(chunk.take("fffffffff\r\n").body, 11u);
    EXPECT_EQ(chunk.take(piece).body, piece.size());
    EXPECT_FALSE(chunk.ended());
}

}  // namespace
}  // namespace zantaro::core
