/*
 * Builds the fixed JSON bodies and SVG images the REST API answers with: app versions, promotions
 * and their banners, help entries and their icons, plan kinds, an account's record, a token pair
 * and the user's IP details. Each function depends only on its arguments and the catalogue. An
 * empty language becomes "en". The host argument goes into image URLs, so a client fetches banners
 * and icons from the testbed itself, and promotionBanner and helpIcon draw just the ids that
 * promotions and helpEntries link to, returning an empty string for any other.
 */
#include "testbed/rest/app_content.h"

#include <algorithm>

namespace zantaro::testbed::content {
namespace {

// Picked by plan id in a cycle: id 1 takes the first colour, and id 4 takes it again since (4 - 1)
// % 3 is 0.
constexpr const char* PlanColours[] = {"#2F80ED", "#9B51E0", "#F2994A"};

// The name goes into both download URLs; forced is 1 for a version that must be updated, else 0.
Json version(int64_t id, const std::string& code, const std::string& name, int64_t released, int64_t forced,
             const std::string& language) {
    Json record;
    record["id"] = id;
    record["url_download"] = "https://downloads.zantaro.test/Zantaro-" + name + ".zip";
    record["url_update"] = "https://downloads.zantaro.test/Zantaro-" + name + "-update.zip";
    record["released_at"] = released;
    record["force_update"] = forced;
    record["contents"] = Json::array({{{"language", language}, {"change_log", "Changes of " + name + "."}}});
    record["version_code"] = code;
    record["name"] = name;
    return record;
}

}  // namespace

// Three versions, newest first. A non-empty updateUrl replaces the update URL of the newest one
// only.
Json appVersions(const std::string& language, size_t limit, const std::string& updateUrl) {
    std::string lang = language.empty() ? "en" : language;
    Json latest = Json::array({version(3, LatestVersionCode, "1.2.0", 1719792000, 0, lang),
                               version(2, "110", "1.1.0", 1718582400, 0, lang),
                               version(1, ForcedVersionCode, "1.0.0", 1717200000, 1, lang)});
    if (!updateUrl.empty()) latest[0]["url_update"] = updateUrl;
    // A limit of 0 keeps all three; a limit of 2 keeps the versions with ids 3 and 2.
    if (limit != 0 && latest.size() > limit) latest.erase(latest.begin() + static_cast<long>(limit), latest.end());
    Json result;
    // Always the forced version, whatever the limit cut from the list.
    result["force_update_version_latest"] = version(1, ForcedVersionCode, "1.0.0", 1717200000, 1, lang);
    result["latest_versions"] = std::move(latest);
    return result;
}

// Two promotions, ids 7 and 8, each with one banner in the asked language; start and end times are
// shifted by the id so the two differ.
Json promotions(const std::string& language, const std::string& host) {
    std::string lang = language.empty() ? "en" : language;
    Json list = Json::array();
    for (int64_t id : {7, 8}) {
        Json banner;
        banner["target_url"] = "https://zantaro.test/promotions/" + std::to_string(id);
        banner["language"] = lang;
        banner["name"] = "Promotion " + std::to_string(id);
        // Plain http on the given host, pointing at the image promotionBanner draws.
        banner["banner_url"] = "http://" + host + "/banners/" + std::to_string(id) + ".svg";
        banner["promotion_id"] = id;
        Json promotion;
        promotion["start_time"] = 1717200000 + id;
        promotion["contents"] = Json::array({std::move(banner)});
        promotion["id"] = id;
        promotion["end_time"] = 1893456000 + id;
        list.push_back(std::move(promotion));
    }
    return Json{{"promotions", std::move(list)}};
}

std::string promotionBanner(int64_t id) {
    if (id != 7 && id != 8) return {};
    // 7 and 8 are the only ids promotions hands out.
    const std::string colour = id == 7 ? "#3461FF" : "#F46F1E";
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"180\" height=\"220\">"
           "<rect width=\"180\" height=\"220\" fill=\"" + colour + "\"/>"
           "<text x=\"90\" y=\"118\" font-size=\"22\" fill=\"white\" text-anchor=\"middle\">Promotion " +
           std::to_string(id) + "</text></svg>";
}

// Four entries with ids 1 to 4; the description carries the language so a client can tell which
// language it was given.
Json helpEntries(const std::string& language, const std::string& host) {
    std::string lang = language.empty() ? "en" : language;
    static constexpr const char* Titles[] = {"Getting started", "Forwarding a proxy", "The local API", "Refunds"};
    Json list = Json::array();
    for (size_t i = 0; i < std::size(Titles); ++i) {
        Json entry;
        entry["id"] = static_cast<int64_t>(i + 1);
        entry["url_web"] = "https://zantaro.test/help/" + lang + "/" + std::to_string(i + 1);
        entry["description"] = std::string(Titles[i]) + " (" + lang + ")";
        // The last entry names no icon, as some of the service's do.
        if (i + 1 < std::size(Titles))
            entry["icon"] = "http://" + host + "/help/icons/" + std::to_string(i + 1) + ".svg";
        entry["name"] = Titles[i];
        list.push_back(std::move(entry));
    }
    return list;
}

// Draws icons 1 to 3 only, the ids helpEntries links to; the fourth entry has no icon.
std::string helpIcon(int64_t id) {
    static constexpr const char* Colours[] = {"#3461FF", "#1FAA6B", "#F46F1E"};
    if (id < 1 || id > static_cast<int64_t>(std::size(Colours))) return {};
    return std::string(
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" height=\"32\">"
               "<rect width=\"32\" height=\"32\" rx=\"8\" fill=\"") +
           Colours[id - 1] + "\"/><text x=\"16\" y=\"22\" font-size=\"16\" fill=\"white\" text-anchor=\"middle\">" +
           std::to_string(id) + "</text></svg>";
}

// One entry per catalogue plan, in catalogue order.
Json planKinds(const Catalogue& catalogue) {
    Json list = Json::array();
    for (const Plan& plan : catalogue.plans()) {
        Json entry;
        entry["id"] = plan.id;
        entry["name"] = plan.name;
        entry["number_of_ips"] = plan.ipLimit;
        entry["color_code"] = PlanColours[static_cast<size_t>(plan.id - 1) % std::size(PlanColours)];
        list.push_back(std::move(entry));
    }
    return list;
}

Json accountRecord(const AccountView& view, const Catalogue& catalogue) {
    const Account& account = view.account;
    Json plans = Json::array();
    // Plans the catalogue does not know are left out of the record.
    for (int64_t planId : account.plans) {
        auto kind = std::find_if(catalogue.plans().begin(), catalogue.plans().end(),
                                 [&](const Plan& plan) { return plan.id == planId; });
        if (kind == catalogue.plans().end()) continue;
        Json entry;
        entry["plan_id"] = planId;
        entry["number_of_ips"] = kind->ipLimit;
        // Unique across accounts while plan ids stay below 100: account 3 with plan 2 gives 302.
        entry["id"] = static_cast<int64_t>(view.number * 100) + planId;
        entry["name"] = kind->name;
        entry["color_code"] = PlanColours[static_cast<size_t>(planId - 1) % std::size(PlanColours)];
        plans.push_back(std::move(entry));
    }
    Json record;
    record["email_verified"] = true;
    // Timestamps are shifted by the account number, so each account has its own.
    record["created_at"] = 1717200000 + static_cast<int64_t>(view.number);
    record["id"] = static_cast<int64_t>(view.number);
    record["email"] = account.email;
    record["updated_at"] = 1717286400 + static_cast<int64_t>(view.number);
    // False for accounts made by social sign-in, which have no password.
    record["has_password"] = !account.password.empty();
    record["invite_code"] = "TBINVITE" + std::to_string(view.number);
    record["username"] = account.name;
    record["plans"] = std::move(plans);
    return record;
}

Json tokenPair(const TokenPair& pair) {
    Json tokens;
    tokens["refresh"] = {{"token", pair.refresh.token}, {"expires", pair.refresh.expires}};
    tokens["access"] = {{"token", pair.access.token}, {"expires", pair.access.expires}};
    return tokens;
}

// The same record on every call, whoever asks.
Json userIp() {
    Json record;
    record["ip"] = "203.0.113.77";
    record["iso2"] = "US";
    record["country"] = "United States";
    record["region"] = "California";
    record["city"] = "Los Angeles";
    record["isp"] = "Comcast";
    record["domain"] = "comcast.test";
    record["zipCode"] = "90001";
    record["timeZone"] = "America/Los_Angeles";
    return record;
}

// The same address as userIp, in another set of field names, also fixed.
Json ipInformation() {
    Json record;
    record["ip"] = "203.0.113.77";
    record["hostname"] = "host-77.testbed";
    record["city"] = "Los Angeles";
    record["region"] = "California";
    record["country"] = "US";
    record["loc"] = "34.0522,-118.2437";
    record["org"] = "AS7922 Comcast";
    record["postal"] = "90001";
    record["timezone"] = "America/Los_Angeles";
    record["readme"] = "served by the testbed";
    return record;
}

}  // namespace zantaro::testbed::content
