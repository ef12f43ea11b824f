// The fixed content of the application's informational routes: versions,
// promotions, help entries, plan kinds and the caller's IP details, in the
// service's JSON shapes.
#pragma once

#include "testbed/catalogue/catalogue.h"
#include "testbed/rest/account_book.h"

#include <nlohmann/json.hpp>

#include <string>

namespace zantaro::testbed::content {

using Json = nlohmann::ordered_json;

// The version every reply names as the newest, and the forced one.
inline constexpr const char* LatestVersionCode = "120";
inline constexpr const char* ForcedVersionCode = "100";

// `updateUrl`, when not empty, is the newest version's "url_update" (an
// archive the testbed serves); otherwise it names an address nobody serves.
Json appVersions(const std::string& language, size_t limit, const std::string& updateUrl = {});
// `host` is the Host the request came to: the banners are served there, so
// a client that loads them stays on loopback.
Json promotions(const std::string& language, const std::string& host);
// The banner image of a promotion (SVG), or "" for another id.
std::string promotionBanner(int64_t id);
// Icons are served where the list was asked (`host`), like the banners.
Json helpEntries(const std::string& language, const std::string& host);
// The icon of a help entry (SVG), or "" for an id without one.
std::string helpIcon(int64_t id);
// The plan kinds: each entry's "id" names the kind.
Json planKinds(const Catalogue& catalogue);
// The account record, with the plans it holds ("plan_id" names the kind).
Json accountRecord(const AccountView& view, const Catalogue& catalogue);
Json tokenPair(const TokenPair& pair);
// The service's parse of the caller's address, and the public IP service's.
Json userIp();
Json ipInformation();

}  // namespace zantaro::testbed::content
