// The reply envelope, its companion records and the decoders of the replies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/service/models/decode_cases.h"
#include "service/models/reply_decoders.h"
#include "service/models/reply_envelope.h"

namespace zantaro::models {
namespace {

using testing::DecodeCase;
using testing::fails;

// A null result makes the decode fail. The error takes the HTTP status passed in, the envelope's
// message, and the first entry of errors; "second" is dropped.
TEST(Envelope, FailedReplyCarriesStatusMessageAndFirstError) {
    auto decoded =
        decodeProxyResult(400, R"({"success":false,"message":"Bad filter","result":null,"errors":["first","second"]})");
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().statusCode, 400);
    EXPECT_EQ(decoded.error().message, "Bad filter");
    EXPECT_EQ(decoded.error().error, "first");
}

// With no result and no errors list, the error text is empty, while the status and message still
// pass through.
TEST(Envelope, MissingResultWithoutErrorsGivesEmptyError) {
    auto decoded = decodeAuthUser(503, R"({"message":"Maintenance"})");
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().statusCode, 503);
    EXPECT_EQ(decoded.error().message, "Maintenance");
    EXPECT_EQ(decoded.error().error, "");
}

// Whether decoding succeeds depends on a result being present, not on the success member. An empty
// list is a result.
TEST(Envelope, EmptyListResultIsAResultEvenWithoutSuccess) {
    auto decoded = decodeBaseCodable(200, R"({"result":[]})");
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_TRUE(decoded->empty());
}

// success:false does not override a valid result.
TEST(Envelope, SuccessFalseWithValidResultYieldsTheResult) {
    auto decoded = decodeBaseCodable(200, R"({"success":false,"result":["US","JP"]})");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, (std::vector<std::string>{"US", "JP"}));
}

// Members other than result are read leniently: a wrong type gives "", an empty list or false. An
// errors list holding any non-text element is dropped whole rather than element by element. An
// absent result does not fail at this level.
TEST(Envelope, MembersBesideTheResultFallBackToEmptyValues) {
    auto envelope = readBaseCodable<std::vector<std::string>>(
        Json::parse(R"({"message":5,"errors":"oops","success":"yes","result":["a"]})"));
    ASSERT_TRUE(envelope) << envelope.error();
    EXPECT_EQ(envelope->message, "");
    EXPECT_TRUE(envelope->errors.empty());
    EXPECT_FALSE(envelope->success);
    EXPECT_EQ(envelope->result, std::vector<std::string>{"a"});

    auto mixedErrors = readBaseCodable<std::vector<std::string>>(Json::parse(R"({"errors":["a",1]})"));
    ASSERT_TRUE(mixedErrors);
    EXPECT_TRUE(mixedErrors->errors.empty());
    EXPECT_FALSE(mixedErrors->result);
}

// A result of the wrong shape fails with the reader's text, its path prefixed by "result.", and an
// empty error.
TEST(Envelope, ResultOfTheWrongShapeMakesItUndecodable) {
    auto decoded = decodeAuthResult(200, R"({"success":true,"message":"ok","result":{"tokens":[]}})");
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().statusCode, 200);
    EXPECT_NE(decoded.error().message.find("result.tokens"), std::string::npos) << decoded.error().message;
    EXPECT_EQ(decoded.error().error, "");
}

// Empty text, a list, a string, HTML and null all fail. The status is kept and the message is not
// empty.
TEST(Envelope, BodiesThatAreNotAnObjectAreUndecodable) {
    for (const char* body : {"", "[]", "\"text\"", "<html>", "null"}) {
        auto decoded = decodeFAQ(404, body);
        ASSERT_FALSE(decoded) << body;
        EXPECT_EQ(decoded.error().statusCode, 404);
        EXPECT_FALSE(decoded.error().message.empty());
        EXPECT_EQ(decoded.error().error, "");
    }
}

// Text elements are kept as they are, and integers become decimal text: 5678 gives "5678" and -12
// gives "-12". Null, a fraction, a boolean and an object each give "". Each element is written
// back as {"data":...}.
TEST(Envelope, ZipCodesAsTextsIntegersAndNull) {
    auto decoded = decodeStringCodable(200, R"({"result":["01234",5678,null,-12,1.5,true,{}]})");
    ASSERT_TRUE(decoded);
    std::vector<std::string> texts;
    for (const auto& element : *decoded) texts.push_back(element.data);
    EXPECT_EQ(texts, (std::vector<std::string>{"01234", "5678", "", "-12", "", "", ""}));
    EXPECT_EQ(encodeJson(decoded->front()), Json::parse(R"({"data":"01234"})"));
}

// A record whose id is text is dropped, leaving ids 1 and 3.
TEST(Envelope, ListReplySkipsOneBadRecord) {
    auto decoded = decodePlans(200, R"({"result":[{"id":1},{"id":"2"},{"id":3}]})");
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), 2u);
    EXPECT_EQ((*decoded)[0].id, 1);
    EXPECT_EQ((*decoded)[1].id, 3);
}

// Each decoder accepts a minimal result of its shape. decodeUserIp refuses a list because its
// result is an object.
TEST(Envelope, EveryNamedDecoderReadsItsResult) {
    EXPECT_TRUE(decodeAuthResult(200, R"({"result":{}})"));
    EXPECT_TRUE(decodeAuthUser(200, R"({"result":{"id":1}})"));
    EXPECT_TRUE(decodeProxyResult(200, R"({"result":{"proxies":[]}})"));
    EXPECT_TRUE(decodeProxyModel(200, R"({"result":[{"id":"p"}]})"));
    EXPECT_TRUE(decodeBaseCodable(200, R"({"result":["US"]})"));
    EXPECT_TRUE(decodeStringCodable(200, R"({"result":[1]})"));
    EXPECT_TRUE(decodeUserIp(200, R"({"result":{"zipCode":"1"}})"));
    EXPECT_TRUE(decodePlans(200, R"({"result":[]})"));
    EXPECT_TRUE(decodeAppVersion(200, R"({"result":{}})"));
    EXPECT_TRUE(decodePromotion(200, R"({"result":{"promotions":[]}})"));
    EXPECT_TRUE(decodeFAQ(200, R"({"result":[]})"));
    EXPECT_FALSE(decodeUserIp(200, R"({"result":[]})"));
}

// message and error are required; statusCode may be missing or null. Extra members are ignored,
// and a text status fails.
const DecodeCase ResponseErrorCases[] = {
    {"Full", R"({"statusCode":404,"message":"Not found","error":"not_found"})",
     R"({"statusCode":404,"message":"Not found","error":"not_found"})"},
    {"WithoutStatus", R"({"message":"m","error":"e","extra":1})", R"({"message":"m","error":"e"})"},
    {"NullStatus", R"({"statusCode":null,"message":"m","error":"e"})", R"({"message":"m","error":"e"})"},
    {"WithoutError", R"({"statusCode":404,"message":"Not found"})", fails()},
    {"WithoutMessage", R"({"error":"e"})", fails()},
    {"NullMessage", R"({"message":null,"error":"e"})", fails()},
    {"StatusAsText", R"({"statusCode":"404","message":"m","error":"e"})", fails()},
};
ZANTARO_DECODE_TABLE(ResponseErrorDecoding, ResponseError, ResponseErrorCases);

// result is required, and success must be a boolean.
const DecodeCase ResponseEmptyDataCases[] = {
    {"Full", R"({"statusCode":200,"message":"ok","success":true,"result":""})",
     R"({"statusCode":200,"message":"ok","success":true,"result":""})"},
    {"WithoutStatus", R"({"message":"ok","success":false,"result":"r"})",
     R"({"message":"ok","success":false,"result":"r"})"},
    {"WithoutResult", R"({"message":"ok","success":true})", fails()},
    {"SuccessAsNumber", R"({"message":"ok","success":1,"result":""})", fails()},
};
ZANTARO_DECODE_TABLE(ResponseEmptyDataDecoding, ResponseEmptyData, ResponseEmptyDataCases);

// Every member is lenient, so a wrong type reads as absent. Only a body that is not an object
// fails.
const DecodeCase IpInfoCases[] = {
    {"Full",
     R"({"ip":"1.2.3.4","hostname":"h","city":"c","region":"r","country":"US","loc":"1,2","org":"o","postal":"p","timezone":"t","readme":"u"})",
     R"({"ip":"1.2.3.4","hostname":"h","city":"c","region":"r","country":"US","loc":"1,2","org":"o","postal":"p","timezone":"t","readme":"u"})"},
    {"MemberOfOtherTypeIsAbsent", R"({"ip":1234,"city":"Hanoi","loc":[1,2]})", R"({"city":"Hanoi"})"},
    {"Empty", R"({})", R"({})"},
    {"NotAnObject", R"(["1.2.3.4"])", fails()},
};
ZANTARO_DECODE_TABLE(IpInfoDecoding, IpInfoResponse, IpInfoCases);

// The body is read directly rather than through an envelope. On failure, only the status is
// filled; message and error stay empty.
TEST(IpInfo, OnlyABodyThatIsNotAnObjectFails) {
    auto decoded = decodeIpInfo(200, R"({"ip":5,"city":"Hanoi"})");
    ASSERT_TRUE(decoded);
    EXPECT_FALSE(decoded->ip);
    EXPECT_EQ(decoded->city, "Hanoi");

    auto failed = decodeIpInfo(502, "<html></html>");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().statusCode, 502);
    EXPECT_EQ(failed.error().message, "");
    EXPECT_EQ(failed.error().error, "");
}

// True only for an object whose success is the boolean true. Any other JSON gives false, and only
// text that is not JSON fails.
TEST(SuccessFlag, ReadsOnlyABooleanSuccessOfAnObject) {
    struct Case {
        const char* body;
        bool expected;
    };
    for (auto [body, expected] : {Case{R"({"success":true})", true}, Case{R"({"success":false})", false},
                                  Case{R"({"success":1})", false}, Case{R"({"success":"true"})", false},
                                  Case{R"({})", false}, Case{R"([true])", false}, Case{R"(true)", false}}) {
        auto flag = decodeSuccessFlag(body);
        ASSERT_TRUE(flag) << body;
        EXPECT_EQ(*flag, expected) << body;
    }
    auto notJson = decodeSuccessFlag("not json");
    ASSERT_FALSE(notJson);
    EXPECT_FALSE(notJson.error().message.empty());
}

// statusCode comes from the argument and result is never read, so it stays "". Wrongly typed
// members fall back to empty. A list body still yields data. Only text that is not JSON fails.
TEST(EmptyData, TakesTheStatusAndNeverReadsResult) {
    auto data = decodeEmptyData(201, R"({"message":"Refunded","success":true,"result":"ignored"})");
    ASSERT_TRUE(data);
    EXPECT_EQ(data->statusCode, 201);
    EXPECT_EQ(data->message, "Refunded");
    EXPECT_TRUE(data->success);
    EXPECT_EQ(data->result, "");

    auto oddTypes = decodeEmptyData(400, R"({"message":3,"success":"yes"})");
    ASSERT_TRUE(oddTypes);
    EXPECT_EQ(oddTypes->message, "");
    EXPECT_FALSE(oddTypes->success);

    auto list = decodeEmptyData(503, R"([1,2])");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->statusCode, 503);
    EXPECT_EQ(list->message, "");
    EXPECT_FALSE(list->success);

    EXPECT_FALSE(decodeEmptyData(200, ""));
}

}  // namespace
}  // namespace zantaro::models
