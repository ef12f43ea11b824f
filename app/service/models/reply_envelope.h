// The service's reply envelope, the small records that travel beside it and
// the errors of the service client, with the decoders that turn one reply
// (status and body) into the value a caller wants or into a ResponseError.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/models/json_reader.h"
#include "service/models/json_writer.h"
#include "zantaro/expected.h"

namespace zantaro::models {

// The error record of a failed reply; `message` is what the user is shown.
struct ResponseError {
    std::optional<int64_t> statusCode;
    std::string message;
    std::string error;

    template <class Self, class Fields>
    static void fields(Self& self, Fields& f) {
        f("statusCode", self.statusCode);
        f.required("message", self.message);
        f.required("error", self.error);
    }
};

// What the request pipeline fails with when the service refuses the token.
enum class TokenError {
    tokenExpired,  // refused while a token is saved, or the refresh could not renew it
    notSignin,     // refused and no access token is saved
};

// The outcome of an action endpoint that returns no data.
struct ResponseEmptyData {
    std::optional<int64_t> statusCode;
    std::string message;
    bool success = false;
    std::string result;

    template <class Self, class Fields>
    static void fields(Self& self, Fields& f) {
        f("statusCode", self.statusCode);
        f.required("message", self.message);
        f.required("success", self.success);
        f.required("result", self.result);
    }
};

// One element of a list the service sends as texts or as integers.
struct StringCodable {
    std::string data;

    // A string gives its text, an integer its decimal digits, anything else the
    // empty text.
    static StringCodable fromJsonValue(const Json& json);
    Json toJsonValue() const;  // {"data": text}
};

// The public IP-information service's reply; it has no envelope, and a member
// of another type is simply absent.
struct IpInfoResponse {
    std::optional<std::string> ip, hostname, city, region, country, loc, org, postal, timezone, readme;

    template <class Self, class Fields>
    static void fields(Self& self, Fields& f) {
        f.lenient("ip", self.ip);
        f.lenient("hostname", self.hostname);
        f.lenient("city", self.city);
        f.lenient("region", self.region);
        f.lenient("country", self.country);
        f.lenient("loc", self.loc);
        f.lenient("org", self.org);
        f.lenient("postal", self.postal);
        f.lenient("timezone", self.timezone);
        f.lenient("readme", self.readme);
    }
};

// The envelope; only its result must have the right shape, the other members
// fall back to empty values.
template <class T>
struct BaseCodable {
    std::string message;
    std::optional<T> result;
    bool success = false;
    std::vector<std::string> errors;
};

namespace envelope_detail {

template <class T>
struct Members {
    std::optional<std::string> message;
    std::optional<T> result;
    std::optional<bool> success;
    std::optional<std::vector<std::string>> errors;

    template <class Self, class Fields>
    static void fields(Self& self, Fields& f) {
        f.lenient("message", self.message);
        f("result", self.result);
        f.lenient("success", self.success);
        f.lenient("errors", self.errors);
    }
};

}  // namespace envelope_detail

// Reads the envelope from a parsed body, which must be a JSON object.
template <class T>
Expected<BaseCodable<T>, std::string> readBaseCodable(const Json& body) {
    auto members = decodeJson<envelope_detail::Members<T>>(body);
    if (!members) return Unexpected{members.error()};
    BaseCodable<T> envelope;
    envelope.message = members->message.value_or("");
    envelope.result = std::move(members->result);
    envelope.success = members->success.value_or(false);
    envelope.errors = members->errors.value_or(std::vector<std::string>{});
    return envelope;
}

// Words for a body that does not decode as the expected value.
std::string decodingFailureMessage(std::string_view detail);

// The enveloped decoder for result type T: the result, or a ResponseError with
// the reply's status and either the decoding failure or the envelope's message
// and first error. "success" is not consulted.
template <class T>
Expected<T, ResponseError> decodeEnveloped(int64_t status, std::string_view body) {
    auto parsed = parseJson(body);
    if (!parsed) return Unexpected{ResponseError{status, decodingFailureMessage(parsed.error()), ""}};
    auto envelope = readBaseCodable<T>(*parsed);
    if (!envelope) return Unexpected{ResponseError{status, decodingFailureMessage(envelope.error()), ""}};
    if (!envelope->result) {
        std::string first = envelope->errors.empty() ? std::string() : envelope->errors.front();
        return Unexpected{ResponseError{status, envelope->message, std::move(first)}};
    }
    return std::move(*envelope->result);
}

// A parse failure of the two readers that look into the body without an envelope.
struct JsonParseError {
    std::string message;
};

// The "success" member when it is a JSON boolean; false in every other case.
Expected<bool, JsonParseError> decodeSuccessFlag(std::string_view body);

// Builds the empty-data outcome from any JSON body; "result" is never read.
Expected<ResponseEmptyData, JsonParseError> decodeEmptyData(int64_t status, std::string_view body);

// The IP-information reply; only a body that is not a JSON object fails.
Expected<IpInfoResponse, ResponseError> decodeIpInfo(int64_t status, std::string_view body);

}  // namespace zantaro::models
