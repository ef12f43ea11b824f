// The service's REST routes that the proxy core calls: connect data for one
// proxy or a filtered list, the account's Today and favourite lists, the
// configuration for the core, and traffic reports.
#pragma once

#include "testbed/catalogue/catalogue.h"
#include "testbed/rest/account_book.h"
#include "testbed/rest/parameters.h"
#include "testbed/rest/router.h"
#include "testbed/rest/service_state.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace zantaro::testbed {

namespace paths {
inline constexpr const char* RequestConnect = "/app/module_px/v1/requestConnect";
inline constexpr const char* RequestMultipleConnect = "/app/module_px/v1/requestMultipleConnect";
inline constexpr const char* ListToday = "/app/module_px/v1/listTodayByAccount";
inline constexpr const char* ListFavorite = "/app/module_px/v1/listFavoriteByAccount";
inline constexpr const char* GetConfig = "/app/module_setting/v1/configs/get-config";
inline constexpr const char* UpdateMetrics = "/app/module_px/v1/updateMetrics";
}  // namespace paths

// The filter fields of a list or connect request: country, state, city,
// ZIP code, ISP, IP ("plan", counts and flags are read by each route).
ProxyFilter proxyFilterFrom(const Parameters& parameters);

// One proxy of a list reply as the account sees it (favourite flag, note).
nlohmann::ordered_json proxyListRecord(const CatalogueProxy& proxy, const Account& account, size_t index);

// `upstreams` is indexed by a proxy's upstream number; the references must
// outlive the router.
void addServiceRoutes(Router& router, Catalogue& catalogue, AccountBook& book, ServiceState& state,
                      const std::vector<UpstreamAddress>& upstreams);

}  // namespace zantaro::testbed
