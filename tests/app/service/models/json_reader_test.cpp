// The strict reader and the writer that every model shares.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/service/models/decode_cases.h"
#include "service/models/json_reader.h"
#include "service/models/json_writer.h"

namespace zantaro::models {
namespace {

using testing::DecodeCase;
using testing::fails;

// Nested record with one optional integer. It appears in Sample both as list elements and as a
// single inner member, so a wrong type inside it shows two things: how a bad list element is
// skipped, and how a nested error path is named.
struct Item {
    std::optional<int64_t> count;

    // Self is a template parameter, so one member list can be walked over either a const record or
    // a mutable one.
    template <class Self, class Fields>
    static void fields(Self& self, Fields& f) {
        f("count", self.count);
    }
};

// Covers each kind of member the reader handles: optional text, integer and flag, a plain string,
// lists of records and of integers, a nested record, and one lenient member.
struct Sample {
    std::optional<std::string> text;
    std::optional<int64_t> number;
    std::optional<bool> flag;
    std::string always;  // absent reads as empty, always written
    std::optional<std::vector<Item>> items;
    std::optional<std::vector<int64_t>> numbers;
    std::optional<Item> inner;
    std::optional<std::string> loose;

    template <class Self, class Fields>
    static void fields(Self& self, Fields& f) {
        f("text", self.text);
        f("number", self.number);
        f("flag", self.flag);
        f("always", self.always);
        f("items", self.items);
        f("numbers", self.numbers);
        f("inner", self.inner);
        // A lenient member of the wrong type reads as empty instead of failing the whole record,
        // as LenientMemberOfOtherTypeIsEmpty checks.
        f.lenient("loose", self.loose);
    }
};

// A required member rejects missing, null and wrongly typed input. Zero still counts as a value,
// so the default 0 never stands for absence.
struct Strict {
    int64_t port = 0;

    template <class Self, class Fields>
    static void fields(Self& self, Fields& f) {
        f.required("port", self.port);
    }
};

// Each row gives a name, input text, and either the expected re-encoded text or fails(). Every
// expected output holds "always":"" because plain members are always written. A bad record inside
// a list of records is dropped, but a bad element in the integer list fails the whole decode.
// Integers must be written without a fraction (5.0 fails). 9223372036854775808 is one past the
// largest int64, so it fails while 9223372036854775807 passes. Member names are matched
// case-sensitively, so "Text" is ignored.
const DecodeCase SampleCases[] = {
    {"EveryMemberOfItsType",
     R"({"text":"a","number":-5,"flag":true,"always":"x","items":[{"count":1}],"numbers":[1,2],"inner":{"count":3},"loose":"l"})",
     R"({"text":"a","number":-5,"flag":true,"always":"x","items":[{"count":1}],"numbers":[1,2],"inner":{"count":3},"loose":"l"})"},
    {"EmptyObjectLeavesAllEmpty", R"({})", R"({"always":""})"},
    {"NullLeavesEmpty", R"({"text":null,"number":null,"flag":null,"always":null,"items":null,"inner":null})",
     R"({"always":""})"},
    {"UnknownMembersIgnored", R"({"other":[1,{"x":2}],"Text":"case matters","text":"kept"})",
     R"({"always":"","text":"kept"})"},
    {"EmptyListKeptApartFromAbsent", R"({"items":[],"numbers":[]})", R"({"always":"","items":[],"numbers":[]})"},
    {"LargestAndSmallestIntegers", R"({"number":9223372036854775807})",
     R"({"always":"","number":9223372036854775807})"},
    {"SmallestInteger", R"({"number":-9223372036854775808})", R"({"always":"","number":-9223372036854775808})"},
    {"BadRecordInListIsSkipped", R"({"items":[{"count":1},{"count":"2"},null,7,{"count":3}]})",
     R"({"always":"","items":[{"count":1},{"count":3}]})"},
    {"LenientMemberOfOtherTypeIsEmpty", R"({"loose":5,"text":"t"})", R"({"always":"","text":"t"})"},
    {"TextWhereIntegerExpected", R"({"number":"5"})", fails()},
    {"FractionWhereIntegerExpected", R"({"number":5.5})", fails()},
    {"IntegerWrittenAsFraction", R"({"number":5.0})", fails()},
    {"IntegerBeyond64Bits", R"({"number":9223372036854775808})", fails()},
    {"IntegerWhereTextExpected", R"({"text":5})", fails()},
    {"NumberWhereFlagExpected", R"({"flag":1})", fails()},
    {"TextWhereFlagExpected", R"({"flag":"true"})", fails()},
    {"AlwaysPresentTextOfOtherType", R"({"always":1})", fails()},
    {"ObjectWhereListExpected", R"({"items":{"count":1}})", fails()},
    {"BadElementInListOfIntegers", R"({"numbers":[1,"2"]})", fails()},
    {"NullElementInListOfIntegers", R"({"numbers":[1,null]})", fails()},
    {"BadNestedRecord", R"({"inner":{"count":true}})", fails()},
    {"ListWhereObjectExpected", R"([])", fails()},
    {"TopLevelNull", R"(null)", fails()},
};
ZANTARO_DECODE_TABLE(SampleDecoding, Sample, SampleCases);

// The required member accepts 0 but rejects missing, null and text.
const DecodeCase StrictCases[] = {
    {"Present", R"({"port":1})", R"({"port":1})"},
    {"ZeroIsAValue", R"({"port":0})", R"({"port":0})"},
    {"Missing", R"({})", fails()},
    {"Null", R"({"port":null})", fails()},
    {"OtherType", R"({"port":"1"})", fails()},
};
ZANTARO_DECODE_TABLE(RequiredMemberDecoding, Strict, StrictCases);

// The error path joins member names with dots and array positions as [i], then adds ": " and the
// reason. A type error at the top level gets no prefix.
TEST(JsonReader, ErrorNamesTheMemberThatFailed) {
    auto decoded = decodeJsonText<Sample>(R"({"inner":{"count":"x"}})");
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(), "inner.count: expected an integer, found a string");

    auto missing = decodeJsonText<Strict>(R"({})");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "port: is missing");

    // In [[1],[2,true]], the outer index 1 and the inner index 1 give "[1][1]". The reader works
    // on plain nested vectors, not only on records.
    auto inList = decodeJsonText<std::vector<std::vector<int64_t>>>(R"([[1],[2,true]])");
    ASSERT_FALSE(inList);
    EXPECT_EQ(inList.error(), "[1][1]: expected an integer, found a boolean");

    auto notObject = decodeJsonText<Sample>(R"([1])");
    ASSERT_FALSE(notObject);
    EXPECT_EQ(notObject.error(), "expected an object, found an array");
}

// The inputs are empty text, a truncated object, a trailing extra brace, and a lone 0xff byte,
// which is not UTF-8. The test only checks that the message contains "parse error".
TEST(JsonReader, TextThatIsNotJsonFailsWithTheParsersWords) {
    for (const char* text : {"", "{", "not json", "{\"a\":1}}", "\xff"}) {
        auto decoded = decodeJsonText<Sample>(text);
        ASSERT_FALSE(decoded) << text;
        EXPECT_NE(decoded.error().find("parse error"), std::string::npos) << decoded.error();
    }
}

// A default Sample writes only its plain member. Item{} writes {} because its count is empty.
// flag=false is written because it is present.
TEST(JsonWriter, LeavesEmptyFieldsOutAndWritesPlainOnesAlways) {
    Sample sample;
    EXPECT_EQ(encodeJsonText(sample), R"({"always":""})");
    sample.items = std::vector<Item>{Item{}, Item{4}};
    sample.flag = false;
    // Compares parsed JSON, so the order of members in the text does not matter.
    EXPECT_EQ(encodeJson(sample), Json::parse(R"({"always":"","flag":false,"items":[{},{"count":4}]})"));
}

TEST(JsonWriter, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    Sample sample;
    // The literal is split because "\xffb" would be read as a single hex escape that swallows the
    // b.
    sample.text = std::string(
        "a\xff"
        "b");
    // EF BF BD is the UTF-8 form of U+FFFD. The literal is split again so that b is not taken as
    // part of the \xBD escape.
    EXPECT_EQ(encodeJsonText(sample),
              "{\"always\":\"\",\"text\":\"a\xEF\xBF\xBD"
              "b\"}");
}

}  // namespace
}  // namespace zantaro::models
