// One decoder per kind of service reply: the request pipeline's caller chains
// exactly one of them behind each endpoint.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "service/models/account_models.h"
#include "service/models/app_info_models.h"
#include "service/models/proxy_models.h"
#include "service/models/reply_envelope.h"

namespace zantaro::models {

// login, register, loginSocial, refreshToken
inline constexpr auto decodeAuthResult = &decodeEnveloped<AuthResult>;
// getUserInfo
inline constexpr auto decodeAuthUser = &decodeEnveloped<AuthUser>;
// getListProxy
inline constexpr auto decodeProxyResult = &decodeEnveloped<ProxyResult>;
// getListToday, getListFavorite
inline constexpr auto decodeProxyModel = &decodeEnveloped<std::vector<ProxyModel>>;
// getListCountry, getListCity, getListState, getListISP
inline constexpr auto decodeBaseCodable = &decodeEnveloped<std::vector<std::string>>;
// getListZipCode
inline constexpr auto decodeStringCodable = &decodeEnveloped<std::vector<StringCodable>>;
// getUserIp
inline constexpr auto decodeUserIp = &decodeEnveloped<UserIpResult>;
// getPlan
inline constexpr auto decodePlans = &decodeEnveloped<std::vector<PlanUser>>;
// getAppVersion
inline constexpr auto decodeAppVersion = &decodeEnveloped<AppVersionResult>;
// promotion
inline constexpr auto decodePromotion = &decodeEnveloped<PromotionResult>;
// getFAQ
inline constexpr auto decodeFAQ = &decodeEnveloped<std::vector<FAQModel>>;

// Without envelope (reply_envelope.h): decodeSuccessFlag for addFavorite and
// removeFavorite, decodeEmptyData for refund, updateFavorite and applyShareCode,
// decodeIpInfo for getUserIpBackup.

}  // namespace zantaro::models
