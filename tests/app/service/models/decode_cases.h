// Tables of decoding cases: each case is JSON text and either the encoding the
// decoded value must give back, or no encoding when decoding must fail.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "service/models/json_reader.h"
#include "service/models/json_writer.h"

namespace zantaro::models::testing {

struct DecodeCase {
    const char* name;
    const char* input;
    std::optional<const char*> encoded;  // absent: the value must not decode

    friend std::ostream& operator<<(std::ostream& out, const DecodeCase& c) { return out << c.name; }
};

inline std::optional<const char*> fails() {
    return std::nullopt;
}

template <class T>
void expectDecodeCase(const DecodeCase& c) {
    auto decoded = decodeJsonText<T>(c.input);
    if (!c.encoded) {
        ASSERT_FALSE(decoded) << "decoded although it should fail: " << c.input;
        EXPECT_FALSE(decoded.error().empty());
        return;
    }
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(encodeJson(*decoded), Json::parse(*c.encoded));
    // The encoding reads back to the same value.
    auto again = decodeJson<T>(encodeJson(*decoded));
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(encodeJson(*again), encodeJson(*decoded));
}

inline std::string caseName(const ::testing::TestParamInfo<DecodeCase>& info) {
    return info.param.name;
}

}  // namespace zantaro::models::testing

// One parameterised suite per model: every case is its own test.
#define ZANTARO_DECODE_TABLE(Suite, Type, cases)                                              \
    class Suite : public ::testing::TestWithParam<::zantaro::models::testing::DecodeCase> {}; \
    TEST_P(Suite, DecodesAsTabled) {                                                          \
        ::zantaro::models::testing::expectDecodeCase<Type>(GetParam());                       \
    }                                                                                         \
    INSTANTIATE_TEST_SUITE_P(Cases, Suite, ::testing::ValuesIn(cases), ::zantaro::models::testing::caseName)
