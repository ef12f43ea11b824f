// One decoder per kind of service reply: the request pipeline's caller chains
// exactly one of them behind each endpoint.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "account_models.h"
#include "app_info_models.h"
#include "proxy_models.h"
#include "reply_envelope.h"

namespace zantaro::models {

// login, register, loginSocial, refreshToken
Expected<AuthResult, ResponseError> decodeAuthResult(int64_t status, std::string_view body);
// getUserInfo
Expected<AuthUser, ResponseError> decodeAuthUser(int64_t status, std::string_view body);
// getListProxy
Expected<ProxyResult, ResponseError> decodeProxyResult(int64_t status, std::string_view body);
// getListToday, getListFavorite
Expected<std::vector<ProxyModel>, ResponseError> decodeProxyModel(int64_t status, std::string_view body);
// getListCountry, getListCity, getListState, getListISP
Expected<std::vector<std::string>, ResponseError> decodeBaseCodable(int64_t status, std::string_view body);
// getListZipCode
Expected<std::vector<StringCodable>, ResponseError> decodeStringCodable(int64_t status, std::string_view body);
// getUserIp
Expected<UserIpResult, ResponseError> decodeUserIp(int64_t status, std::string_view body);
// getPlan
Expected<std::vector<PlanUser>, ResponseError> decodePlans(int64_t status, std::string_view body);
// getAppVersion
Expected<AppVersionResult, ResponseError> decodeAppVersion(int64_t status, std::string_view body);
// promotion
Expected<PromotionResult, ResponseError> decodePromotion(int64_t status, std::string_view body);
// getFAQ
Expected<std::vector<FAQModel>, ResponseError> decodeFAQ(int64_t status, std::string_view body);

// Without envelope (reply_envelope.h): decodeSuccessFlag for addFavorite and
// removeFavorite, decodeEmptyData for refund, updateFavorite and applyShareCode,
// decodeIpInfo for getUserIpBackup.

}  // namespace zantaro::models
