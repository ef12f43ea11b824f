/*
 * Gives each reply kind its own named decoder, each forwarding status and body to decodeEnveloped
 * with one result type, so all of them share the same failure rule.
 */
#include "reply_decoders.h"

namespace zantaro::models {

Expected<AuthResult, ResponseError> decodeAuthResult(int64_t status, std::string_view body) {
    return decodeEnveloped<AuthResult>(status, body);
}

Expected<AuthUser, ResponseError> decodeAuthUser(int64_t status, std::string_view body) {
    return decodeEnveloped<AuthUser>(status, body);
}

Expected<ProxyResult, ResponseError> decodeProxyResult(int64_t status, std::string_view body) {
    return decodeEnveloped<ProxyResult>(status, body);
}

// A list of records: an entry that fails to read is dropped rather than failing the reply, so the
// vector may be shorter than the JSON array.
Expected<std::vector<ProxyModel>, ResponseError> decodeProxyModel(int64_t status, std::string_view body) {
    return decodeEnveloped<std::vector<ProxyModel>>(status, body);
}

// Plain texts: a single element that is not a string fails the whole reply with a format message.
Expected<std::vector<std::string>, ResponseError> decodeBaseCodable(int64_t status, std::string_view body) {
    return decodeEnveloped<std::vector<std::string>>(status, body);
}

// Elements never fail here; numbers become their digits and any other value the empty text.
Expected<std::vector<StringCodable>, ResponseError> decodeStringCodable(int64_t status, std::string_view body) {
    return decodeEnveloped<std::vector<StringCodable>>(status, body);
}

Expected<UserIpResult, ResponseError> decodeUserIp(int64_t status, std::string_view body) {
    return decodeEnveloped<UserIpResult>(status, body);
}

Expected<std::vector<PlanUser>, ResponseError> decodePlans(int64_t status, std::string_view body) {
    return decodeEnveloped<std::vector<PlanUser>>(status, body);
}

Expected<AppVersionResult, ResponseError> decodeAppVersion(int64_t status, std::string_view body) {
    return decodeEnveloped<AppVersionResult>(status, body);
}

Expected<PromotionResult, ResponseError> decodePromotion(int64_t status, std::string_view body) {
    return decodeEnveloped<PromotionResult>(status, body);
}

Expected<std::vector<FAQModel>, ResponseError> decodeFAQ(int64_t status, std::string_view body) {
    return decodeEnveloped<std::vector<FAQModel>>(status, body);
}

}  // namespace zantaro::models
