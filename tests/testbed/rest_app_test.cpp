// The service's REST routes as the application calls them: accounts and
// token pairs, the token-expiry mode, favourites, notes, refunds and share
// codes, the proxy list and its filter lists, and the informational replies.
#include "testbed/rest/app_routes.h"
#include "testbed/rest/service_routes.h"
#include "testbed/wire/form.h"

#include "testbed_fixture.h"

#include <thread>

namespace zantaro::testbed {
namespace {

using testing::httpRequest;
using Json = nlohmann::ordered_json;

// The deviceInfo form field. Sign-in and the plan list answer 400 without it.
constexpr const char* Device = R"({"uuid":"app-test"})";

class RestApp : public testing::TestbedFixture {
protected:
    // The form is encoded as the body. An empty token sends no Authorization header.
    testing::HttpReply post(const std::string& path, std::map<std::string, std::string> form,
                            const std::string& token = {}) {
        return httpRequest(testbed.restPort(), "POST", path, headers(token), wire::encodeForm(form));
    }
    testing::HttpReply get(const std::string& path, std::map<std::string, std::string> query = {},
                           const std::string& token = {}) {
        std::string target = path;
        // The query is appended only when present, so a bare path has no trailing "?".
        if (!query.empty()) target += "?" + wire::encodeForm(query);
        return httpRequest(testbed.restPort(), "GET", target, headers(token));
    }
    // The application's headers: the form type always, the bearer when signed in.
    static std::map<std::string, std::string> headers(const std::string& token) {
        // Every request carries the form content type, even a GET with no body.
        std::map<std::string, std::string> out{{"Content-Type", "application/x-www-form-urlencoded"}};
        if (!token.empty()) out["Authorization"] = "Bearer " + token;
        return out;
    }
    // signIn expects a 200 reply and returns only its "result" object: the account and the token
    // pair.
    Json signIn(const std::string& email, const std::string& password) {
        auto reply = post(paths::Login, {{"email", email}, {"password", password}, {"deviceInfo", Device}});
        EXPECT_EQ(reply.status, 200) << reply.body;
        return reply.json()["result"];
    }
    // The seeded demo account's access token. It stays valid until the testbed's expire call, and
    // after that call it is refused.
    std::string demoToken() { return testbed.demoAccount().accessToken; }
};

// Checks sign-in, sign-up and social sign-in. A correct password without deviceInfo is still
// refused with 400. A new account is issued the same id at sign-up and at later sign-in. A
// duplicate email, or a password as short as "short", is refused.
TEST_F(RestApp, SignInSignUpAndSocialSignInIssueTokenPairsWithTheAccount) {
    Json result = signIn("demo@zantaro.test", "demo-pass-1234");
    EXPECT_EQ(result["account"]["email"], "demo@zantaro.test");
    EXPECT_EQ(result["account"]["id"], 1);
    EXPECT_EQ(result["account"]["plans"].size(), 3u);
    EXPECT_EQ(result["account"]["plans"][0]["plan_id"], 1);
    EXPECT_TRUE(result["tokens"]["access"]["token"].is_string());
    EXPECT_TRUE(result["tokens"]["access"]["expires"].is_number_integer());
    EXPECT_TRUE(result["tokens"]["refresh"]["token"].is_string());
    std::string access = result["tokens"]["access"]["token"];
    EXPECT_EQ(get(paths::UserInfo, {}, access).json()["result"]["email"], "demo@zantaro.test");

    auto wrong = post(paths::Login, {{"email", "demo@zantaro.test"}, {"password", "nope"}, {"deviceInfo", Device}});
    EXPECT_EQ(wrong.status, 400);
    EXPECT_EQ(wrong.json()["message"], "Incorrect email or password");
    EXPECT_EQ(post(paths::Login, {{"email", "demo@zantaro.test"}, {"password", "demo-pass-1234"}}).status, 400);

    auto made =
        post(paths::Register, {{"email", "new@zantaro.test"}, {"password", "long-enough"}, {"deviceInfo", Device}});
    ASSERT_EQ(made.status, 200) << made.body;
    EXPECT_EQ(made.json()["result"]["account"]["email"], "new@zantaro.test");
    EXPECT_EQ(signIn("new@zantaro.test", "long-enough")["account"]["id"], made.json()["result"]["account"]["id"]);
    auto again =
        post(paths::Register, {{"email", "new@zantaro.test"}, {"password", "long-enough"}, {"deviceInfo", Device}});
    EXPECT_EQ(again.status, 400);
    EXPECT_EQ(again.json()["errors"][0], "Email already exists");
    EXPECT_EQ(
        post(paths::Register, {{"email", "x@zantaro.test"}, {"password", "short"}, {"deviceInfo", Device}}).status,
        400);

    // A social accessToken of the form "tb-google:<email>" signs in that email, as an account
    // without a password; a token such as "junk" is refused.
    auto social = post(paths::LoginSocial,
                       {{"provider", "google"}, {"accessToken", "tb-google:g@zantaro.test"}, {"deviceInfo", Device}});
    ASSERT_EQ(social.status, 200) << social.body;
    EXPECT_EQ(social.json()["result"]["account"]["email"], "g@zantaro.test");
    EXPECT_EQ(social.json()["result"]["account"]["has_password"], false);
    EXPECT_EQ(
        post(paths::LoginSocial, {{"provider", "google"}, {"accessToken", "junk"}, {"deviceInfo", Device}}).status,
        400);
}

// A refresh issues a new pair and spends the old refresh token. The new access token also
// authorises the service route RequestConnect, which is called with serviceHeaders instead of the
// app headers.
TEST_F(RestApp, ARefreshRotatesThePairAndTheNewAccessTokenServesTheCoreToo) {
    Json first = signIn("alice@zantaro.test", "alice-pass-1234");
    std::string refresh = first["tokens"]["refresh"]["token"];
    auto renewed = post(paths::RefreshTokens, {{"refreshToken", refresh}, {"deviceInfo", Device}});
    ASSERT_EQ(renewed.status, 200) << renewed.body;
    std::string access = renewed.json()["result"]["tokens"]["access"]["token"];
    EXPECT_NE(access, first["tokens"]["access"]["token"]);
    EXPECT_EQ(testbed.accounts().refreshCount(), 1u);

    // The spent refresh token is refused, in the service's error form.
    auto spent = post(paths::RefreshTokens, {{"refreshToken", refresh}, {"deviceInfo", Device}});
    // Reusing the spent refresh token gets 401 with exactly the three-field error body, with no
    // "success" or "result".
    EXPECT_EQ(spent.status, 401);
    EXPECT_EQ(spent.json(),
              (Json{{"statusCode", 401}, {"message", "Invalid refresh token"}, {"error", "Unauthorized"}}));

    auto connect =
        httpRequest(testbed.restPort(), "POST", paths::RequestConnect, testing::serviceHeaders(access), "proxyId=1001");
    EXPECT_EQ(connect.status, 200);
}

// The 150 ms lifetime covers tokens issued after it is set. A token signed in now is refused after
// a 200 ms sleep, while the earlier seeded token still works.
TEST_F(RestApp, AccessTokensExpireAfterTheirLifetimeOrOnCommand) {
    testbed.accounts().setAccessTokenLifetime(std::chrono::milliseconds(150));
    std::string access = signIn("demo@zantaro.test", "demo-pass-1234")["tokens"]["access"]["token"];
    EXPECT_EQ(get(paths::UserInfo, {}, access).status, 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto expired = get(paths::UserInfo, {}, access);
    EXPECT_EQ(expired.status, 401);
    EXPECT_EQ(expired.json()["message"], "Token expired");

    // The seeded token, until the control API expires every token issued so far.
    EXPECT_EQ(get(paths::UserInfo, {}, demoToken()).status, 200);
    // The control route expires every token issued so far, including the seeded one.
    EXPECT_EQ(httpRequest(testbed.restPort(), "POST", "/_testbed/tokens/expire").status, 200);
    EXPECT_EQ(get(paths::UserInfo, {}, demoToken()).status, 401);
    // A non-numeric lifetimeMs is refused with 400.
    EXPECT_EQ(httpRequest(testbed.restPort(), "POST", "/_testbed/tokens/lifetime", {}, R"({"lifetimeMs": "x"})").status,
              400);
}

TEST_F(RestApp, FavouritesNotesRefundsAndShareCodesChangeTheAccount) {
    // The list size before adding is the baseline. Adding grows it by one, and removing brings it
    // back.
    auto favourites = [&] { return get(paths::ListFavorite, {{"limit", "0"}}, demoToken()).json()["result"]; };
    size_t before = favourites().size();
    auto added = post(paths::AddFavorite, {{"proxyId", "1300"}}, demoToken());
    EXPECT_EQ(added.status, 200);
    EXPECT_EQ(added.json(), (Json{{"success", true}, {"message", "Added to favorites"}, {"result", ""}}));
    EXPECT_EQ(favourites().size(), before + 1);
    // Adding the same proxy a second time fails, reported as success false.
    EXPECT_EQ(post(paths::AddFavorite, {{"proxyId", "1300"}}, demoToken()).json()["success"], false);

    EXPECT_EQ(post(paths::UpdateFavorite, {{"note", "my note"}, {"proxyId", "1300"}}, demoToken()).status, 200);
    bool noted = false;
    // Scans every favourite for proxy 1300 carrying the new note; ids are compared as strings.
    for (const auto& proxy : favourites()) noted |= proxy["id"] == "1300" && proxy["note"] == "my note";
    EXPECT_TRUE(noted);
    EXPECT_EQ(post(paths::RemoveFavorite, {{"proxyId", "1300"}}, demoToken()).status, 200);
    EXPECT_EQ(favourites().size(), before);

    // An unknown proxy id gets the 404 error shape. A request with no token gets 401.
    auto missing = post(paths::AddFavorite, {{"proxyId", "999999"}}, demoToken());
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.json(), (Json{{"statusCode", 404}, {"message", "Proxy not found"}, {"error", "Not Found"}}));
    EXPECT_EQ(post(paths::AddFavorite, {{"proxyId", "1001"}}).status, 401);

    // The first of the demo account's proxies for today, looked up by index in the catalogue; its
    // plan and id form the refund request.
    const auto& today = testbed.catalogue().proxies()[testbed.demoAccount().today.front()];
    std::string plan = std::to_string(today.plan);
    EXPECT_EQ(post(paths::Refund, {{"plan", plan}, {"proxyId", today.id}}, demoToken()).status, 200);
    // A second refund of the same proxy is refused with 400.
    auto twice = post(paths::Refund, {{"plan", plan}, {"proxyId", today.id}}, demoToken());
    EXPECT_EQ(twice.status, 400);
    EXPECT_EQ(twice.json()["success"], false);

    // A share code can be applied once. Applying it again, or applying an unknown code, fails with
    // its own message.
    EXPECT_EQ(post(paths::ApplyShareCode, {{"code", "TB-SHARE-0001"}}, demoToken()).status, 200);
    EXPECT_EQ(post(paths::ApplyShareCode, {{"code", "TB-SHARE-0001"}}, demoToken()).json()["message"],
              "The share code was already used");
    EXPECT_EQ(post(paths::ApplyShareCode, {{"code", "nope"}}, demoToken()).json()["message"], "Invalid share code");
}

TEST_F(RestApp, TheProxyListFiltersLimitsAndTurnsThroughMatchesWithoutRepeats) {
    auto page = [&](std::map<std::string, std::string> query) {
        auto reply = get(paths::ListByAccount, std::move(query), demoToken());
        EXPECT_EQ(reply.status, 200) << reply.body;
        return reply.json()["result"];
    };
    Json plain = page({{"limit", "33"}, {"notRepeat", "0"}});
    EXPECT_EQ(plain["proxies"].size(), 33u);
    // With limit 33, excludePages is the one-element array [20].
    EXPECT_EQ(plain["excludePages"], Json::array({20}));
    // Without notRepeat, the same query returns the same first proxy again.
    EXPECT_EQ(page({{"limit", "33"}, {"notRepeat", "0"}})["proxies"][0]["id"], plain["proxies"][0]["id"]);

    // With notRepeat set, two identical requests start with different proxies. Every proxy
    // returned matches the country and the plan asked for.
    Json first = page({{"countryCode", "US"}, {"limit", "5"}, {"notRepeat", "1"}, {"plan_id", "2"}});
    Json second = page({{"countryCode", "US"}, {"limit", "5"}, {"notRepeat", "1"}, {"plan_id", "2"}});
    ASSERT_EQ(first["proxies"].size(), 5u);
    EXPECT_NE(first["proxies"][0]["id"], second["proxies"][0]["id"]);
    for (const auto& proxy : first["proxies"]) {
        EXPECT_EQ(proxy["countryCode"], "US");
        EXPECT_EQ(proxy["plan"], 2);
    }
    EXPECT_EQ(get(paths::ListByAccount, {}).status, 401);
}

TEST_F(RestApp, FilterListsNameTheCountrysPlacesAndZipCodesComeAsTextsOrIntegers) {
    auto result = [&](const char* path, std::map<std::string, std::string> query) {
        return get(path, std::move(query)).json()["result"];
    };
    Json countries = result(paths::ListCountry, {});
    EXPECT_NE(std::find(countries.begin(), countries.end(), "US"), countries.end());
    Json states = result(paths::ListState, {{"countryCode", "US"}});
    EXPECT_NE(std::find(states.begin(), states.end(), "California"), states.end());
    Json cities = result(paths::ListCity, {{"countryCode", "US"}});
    EXPECT_NE(std::find(cities.begin(), cities.end(), "Boston"), cities.end());
    // These filter lists need no token, unlike the proxy list.
    EXPECT_FALSE(result(paths::ListIsp, {{"countryCode", "VN"}}).empty());
    Json zips = result(paths::ListZipcode, {{"countryCode", "US"}});
    // Both forms must appear: the text "02108" and at least one integer zip code.
    bool text = false, integer = false;
    for (const auto& zip : zips) {
        text |= zip == "02108";
        integer |= zip.is_number_integer();
    }
    EXPECT_TRUE(text);
    EXPECT_TRUE(integer);
    // ListCity without a countryCode is refused with 400.
    EXPECT_EQ(get(paths::ListCity).status, 400);
}

// Checks the informational routes: app versions and update archives, help entries and their icons,
// promotions and their banners, plans, and IP information.
TEST_F(RestApp, InformationalRoutesAnswerInTheServiceShapes) {
    Json versions =
        get(paths::AppVersions, {{"language", "vi"}, {"limit", "2"}, {"platform", "macos"}}).json()["result"];
    EXPECT_EQ(versions["latest_versions"].size(), 2u);
    EXPECT_EQ(versions["latest_versions"][0]["version_code"], "120");
    EXPECT_EQ(versions["latest_versions"][0]["contents"][0]["language"], "vi");
    EXPECT_EQ(versions["force_update_version_latest"]["force_update"], 1);
    // The newest version's update is an archive the testbed serves; another can be named.
    EXPECT_EQ(versions["latest_versions"][0]["url_update"], testbed.updateArchiveUrl("valid.zip"));
    // Only the newest version's URL points to the testbed; the older one keeps a fixed download
    // URL.
    EXPECT_EQ(versions["latest_versions"][1]["url_update"], "https://downloads.zantaro.test/Zantaro-1.1.0-update.zip");
    // setUpdateUrl replaces the newest version's update URL for later requests.
    testbed.service().setUpdateUrl(testbed.updateArchiveUrl("stall/valid.zip"));
    EXPECT_EQ(get(paths::AppVersions).json()["result"]["latest_versions"][0]["url_update"],
              testbed.updateArchiveUrl("stall/valid.zip"));

    const uint16_t archives = testbed.archiveServer().port();
    // Each of these archive targets is served with 200, and its body starts with "PK", the zip
    // signature.
    for (const char* target : {"/updates/valid.zip", "/updates/nolength/valid.zip", "/updates/dotdot.zip"}) {
        testing::HttpReply archive = httpRequest(archives, "GET", target);
        EXPECT_EQ(archive.status, 200) << target;
        EXPECT_EQ(archive.body.substr(0, 2), "PK") << target;
    }
    // The "sideways" path and an unknown name both get 404.
    EXPECT_EQ(httpRequest(archives, "GET", "/updates/sideways/valid.zip").status, 404);
    EXPECT_EQ(httpRequest(archives, "GET", "/updates/unknown.zip").status, 404);

    Json help = get(paths::Help, {{"language", "en"}}).json()["result"];
    ASSERT_EQ(help.size(), 4u);
    EXPECT_TRUE(help[0]["description"].is_string());
    // Icons, like banners, are served where the list was asked; the last
    // entry names none.
    const std::string icon = help[0]["icon"];
    ASSERT_EQ(icon.rfind("http://127.0.0.1", 0), 0u) << icon;
    // The icon's absolute URL is cut back to its path and fetched from the same REST port.
    auto iconImage = get(icon.substr(icon.find("/help/icons/")));
    EXPECT_EQ(iconImage.status, 200);
    EXPECT_NE(iconImage.body.find("<svg"), std::string::npos);
    EXPECT_FALSE(help[3].contains("icon"));
    Json promotions = get(paths::Promotions, {{"language", "en"}}).json()["result"]["promotions"];
    ASSERT_EQ(promotions.size(), 2u);
    // Each promotion's content refers back to its promotion by promotion_id.
    EXPECT_EQ(promotions[0]["contents"][0]["promotion_id"], promotions[0]["id"]);
    // Banners are served where the list was asked, so they load over loopback.
    const std::string banner = promotions[0]["contents"][0]["banner_url"];
    const std::string bannerPath = "/banners/7.svg";
    ASSERT_EQ(banner.rfind("http://127.0.0.1", 0), 0u) << banner;  // the Host the request named
    ASSERT_EQ(banner.substr(banner.size() - bannerPath.size()), bannerPath);
    auto image = get(bannerPath);
    EXPECT_EQ(image.status, 200);
    EXPECT_NE(image.body.find("<svg"), std::string::npos);

    // The plan list, like sign-in, requires deviceInfo and answers 400 without it.
    EXPECT_EQ(get(paths::PlanList).status, 400);
    Json plans = get(paths::PlanList, {{"deviceInfo", Device}}).json()["result"];
    ASSERT_EQ(plans.size(), 3u);
    EXPECT_EQ(plans[1]["id"], 2);
    EXPECT_TRUE(plans[1]["number_of_ips"].is_number_integer());

    EXPECT_EQ(get(paths::UserIp).json()["result"]["zipCode"], "90001");
    auto information = get(paths::IpInformation);
    EXPECT_EQ(information.status, 200);
    EXPECT_EQ(information.json()["country"], "US");
    // IP information is answered at the top level, without the usual "result" wrapper.
    EXPECT_FALSE(information.json().contains("result"));
}

}  // namespace
}  // namespace zantaro::testbed
