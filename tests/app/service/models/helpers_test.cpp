// Small helpers: MD5 digests and row identities.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "service/models/md5_hex.h"
#include "service/models/uuid.h"

namespace zantaro::models {
namespace {

// These are the standard MD5 test vectors.
TEST(Md5Hex, KnownDigests) {
    // RFC 1321's test suite, and a cache key as the pipeline makes one.
    EXPECT_EQ(md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5Hex("a"), "0cc175b9c0f1b6a831c399e269772661");
    EXPECT_EQ(md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(md5Hex("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
    EXPECT_EQ(md5Hex("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
              "57edf4a22be3c955ac49da2e2107b67a");
    // The input with an embedded NUL is hashed over all 3 bytes: the digest is stable and differs
    // from that of "a".
    EXPECT_EQ(md5Hex(std::string("a\0b", 3)), md5Hex(std::string("a\0b", 3)));
    EXPECT_NE(md5Hex(std::string("a\0b", 3)), md5Hex("a"));
}

// The digest is 32 characters, only 0-9 and lowercase a-f.
TEST(Md5Hex, ThirtyTwoLowercaseHexDigits) {
    std::string digest = md5Hex("https://api.example.com/app/module_px/v1/listCity?countryCode=US");
    ASSERT_EQ(digest.size(), 32u);
    for (char c : digest) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << digest;
}

// Version 4 sets byte 6's high nibble to 4 and the variant sets byte 8's top two bits to binary
// 10. A thousand draws must all be distinct in the set.
TEST(Uuid, RandomVersionFourAndDistinct) {
    std::set<Uuid> seen;
    for (int i = 0; i < 1000; ++i) {
        Uuid uuid = Uuid::random();
        EXPECT_EQ(uuid.bytes[6] >> 4, 4);
        EXPECT_EQ(uuid.bytes[8] >> 6, 2);
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 1000u);

    // The text form is 36 characters with hyphens at 8 and 23. Character 14 is byte 6's high
    // nibble, so it reads '4'.
    std::string text = Uuid::random().toString();
    ASSERT_EQ(text.size(), 36u);
    EXPECT_EQ(text[8], '-');
    EXPECT_EQ(text[14], '4');
    EXPECT_EQ(text[23], '-');
}

}  // namespace
}  // namespace zantaro::models
