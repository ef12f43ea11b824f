/*
 * Reads reply bodies that carry no envelope: the message-and-flag readers fail only on text that
 * is not JSON, while the IP reader fails on any body that is not an object.
 */
#include "service/models/reply_envelope.h"

namespace zantaro::models {

StringCodable StringCodable::fromJsonValue(const Json& json) {
    if (json.is_string()) return {json.get<std::string>()};
    // Unsigned is tested first because nlohmann also counts unsigned numbers as integers, and
    // 18446744073709551615 read as int64_t would print as -1.
    if (json.is_number_unsigned()) return {std::to_string(json.get<uint64_t>())};
    if (json.is_number_integer()) return {std::to_string(json.get<int64_t>())};
    // Floats, booleans, null, arrays and objects all give the empty text.
    return {};
}

Json StringCodable::toJsonValue() const {
    return Json{{"data", data}};
}

std::string decodingFailureMessage(std::string_view detail) {
    std::string message = "The data couldn't be read because it isn't in the correct format (";
    message += detail;
    message += ").";
    return message;
}

namespace {

// The two members the body readers look at when the body is an object.
struct MessageAndFlag {
    std::optional<std::string> message;
    std::optional<bool> success;

    template <class Self, class Fields>
    static void fields(Self& self, Fields& f) {
        // Lenient, so "success": "true" reads as absent instead of failing the decode.
        f.lenient("message", self.message);
        f.lenient("success", self.success);
    }
};

// A body that is not an object reads as both members absent.
Expected<MessageAndFlag, JsonParseError> readMessageAndFlag(std::string_view body) {
    auto parsed = parseJson(body);
    if (!parsed) return Unexpected{JsonParseError{parsed.error()}};
    // Only a non-object body can fail this lenient decode, and that becomes an empty
    // MessageAndFlag, not an error.
    return std::move(decodeJson<MessageAndFlag>(*parsed)).toOptional().value_or(MessageAndFlag{});
}

}  // namespace

Expected<bool, JsonParseError> decodeSuccessFlag(std::string_view body) {
    auto members = readMessageAndFlag(body);
    if (!members) return Unexpected{members.error()};
    return members->success.value_or(false);
}

Expected<ResponseEmptyData, JsonParseError> decodeEmptyData(int64_t status, std::string_view body) {
    auto members = readMessageAndFlag(body);
    if (!members) return Unexpected{members.error()};
    ResponseEmptyData data;
    // The status comes from the reply itself, not the body; result stays empty.
    data.statusCode = status;
    data.message = members->message.value_or("");
    data.success = members->success.value_or(false);
    return data;
}

Expected<IpInfoResponse, ResponseError> decodeIpInfo(int64_t status, std::string_view body) {
    auto info = decodeJsonText<IpInfoResponse>(body);
    // The decoding detail is dropped: the error keeps only the status, with an empty message and
    // error.
    if (!info) return Unexpected{ResponseError{status, "", ""}};
    return std::move(*info);
}

}  // namespace zantaro::models
