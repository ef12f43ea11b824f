// The service's REST routes that the application calls: accounts and tokens,
// the proxy list and its filter lists, favourites, notes, refunds, share
// codes, versions, promotions, help, plans and the caller's IP, plus the
// public IP-information endpoint the application falls back to. Parameters
// come from the query or a form body, as the service reads them.
#pragma once

#include "testbed/catalogue/catalogue.h"
#include "testbed/rest/account_book.h"
#include "testbed/rest/router.h"
#include "testbed/rest/service_state.h"

namespace zantaro::testbed {

namespace paths {
inline constexpr const char* Login = "/shared/module_auth/v1/login";
inline constexpr const char* Register = "/shared/module_auth/v1/register";
inline constexpr const char* LoginSocial = "/shared/module_auth/v1/loginSocial";
inline constexpr const char* RefreshTokens = "/shared/module_auth/v1/refresh-tokens";
inline constexpr const char* ListByAccount = "/app/module_px/v1/listByAccount";
inline constexpr const char* AddFavorite = "/app/module_px/v1/addFavorite";
inline constexpr const char* RemoveFavorite = "/app/module_px/v1/removeFavorite";
inline constexpr const char* UpdateFavorite = "/app/module_px/v1/updateFavorite";
inline constexpr const char* ListCountry = "/app/module_px/v1/listCountry";
inline constexpr const char* ListCity = "/app/module_px/v1/listCity";
inline constexpr const char* ListState = "/app/module_px/v1/listState";
inline constexpr const char* ListIsp = "/app/module_px/v1/listIsp";
inline constexpr const char* ListZipcode = "/app/module_px/v1/listZipcode";
inline constexpr const char* Refund = "/app/module_px/v1/refund";
inline constexpr const char* AppVersions = "/app/module_version/v1/versions/get-data";
inline constexpr const char* Help = "/app/module_help/v1/help/get-data";
inline constexpr const char* Promotions = "/shared/module_promotion/v1/promotions/get-list";
inline constexpr const char* ApplyShareCode = "/shared/module_account/v1/applyCdKey";
inline constexpr const char* UserInfo = "/shared/module_account/v1/getInfo";
inline constexpr const char* UserIp = "/shared/module_srv/v1/ip/parse";
inline constexpr const char* PlanList = "/shared/module_px/v1/planList";
// The public IP-information service's JSON endpoint, served here as well.
inline constexpr const char* IpInformation = "/json";
}  // namespace paths

// What social sign-in accepts: "tb-google:<email>" signs in that address
// (creating the account on first use).
inline constexpr const char* SocialTokenPrefix = "tb-google:";

void addAppRoutes(Router& router, const Catalogue& catalogue, AccountBook& book, const ServiceState& service);

}  // namespace zantaro::testbed
