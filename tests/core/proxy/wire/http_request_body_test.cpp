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
const std::string kBadExtension = "a chunk extension that is not a name with an optional value";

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
        BodyCase{"cr_without_line_feed", kChunked, "3\rabc", 2, false, "a chunk size line with a CR but no line feed"},
        // Extensions as RFC 9112 writes them, white space around each part.
        BodyCase{"extensions_in_full", kChunked, "2 ; a = b ;c=\"q\\\"\t\x80\";d\t\r\nhi\r\n0\r\n\r\n" + kNext, 34, true,
                 ""},
        BodyCase{"extensions_before_a_bare_line_feed", kChunked, "2;a=b\nhi\n0;z\n\n" + kNext, 14, true, ""},
        // Bytes another reader may take for a line's end, or for nothing.
        BodyCase{"extension_of_control_bytes", kChunked, "2;\x01\x02\r\nhi\r\n0\r\n\r\n", 2, false, kBadExtension},
        BodyCase{"extension_with_a_bare_cr", kChunked, "2;a\rb\r\nhi\r\n0\r\n\r\n", 4, false,
                 "a chunk size line with a CR but no line feed"},
        BodyCase{"extension_without_a_name", kChunked, "2;=1\r\nhi\r\n0\r\n\r\n", 2, false, kBadExtension},
        BodyCase{"extension_value_missing", kChunked, "2;a=\r\nhi\r\n0\r\n\r\n", 4, false,
                 kBadExtension},
        BodyCase{"extension_value_of_two_words", kChunked, "2;a=b c\r\nhi\r\n0\r\n\r\n", 6, false, kBadExtension},
        BodyCase{"extension_quoted_with_a_control_byte", kChunked, "2;a=\"x\x7f\"\r\nhi\r\n0\r\n\r\n", 6, false,
                 kBadExtension},
        BodyCase{"extension_quote_not_closed", kChunked, "2;a=\"x\r\nhi\r\n0\r\n\r\n", 6, false, kBadExtension},
        BodyCase{"trailer_with_a_control_byte", kChunked, "0\r\nX: a\x01" "b\r\n\r\n", 7, false,
                 "a control character in a trailer line"},
        BodyCase{"trailer_with_a_bare_cr", kChunked, "0\r\nX: a\rb\r\n\r\n", 8, false,
                 "a trailer line with a CR but no line feed"}),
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
