// Every endpoint against the testbed: the exact method, URL, body and
// headers the service received, and a reply its decoder reads.
#include "app/service/service_fixture.h"
#include "service/reply_decoding.h"

#include "testbed/wire/form.h"

#include <functional>

namespace zantaro::service {
namespace {

using models::ProxyParamRequest;
using test::errorOf;

struct EndpointCase {
    const char* name;
    APIService target;
    const char* method;
    const char* path;
    std::string query;
    std::string body;
    bool bearer;
    std::function<bool(const Reply&)> decodes;
};

template <class Decoder>
std::function<bool(const Reply&)> decodesWith(Decoder decoder) {
    return [decoder](const Reply& reply) { return decodeWith(decoder)(reply).has_value(); };
}

std::function<bool(const Reply&)> succeeds() {
    return [](const Reply& reply) {
        auto flag = models::decodeSuccessFlag(reply.bodyView());
        return flag && *flag;
    };
}

std::function<bool(const Reply&)> emptyDataSucceeds() {
    return [](const Reply& reply) {
        auto data = models::decodeEmptyData(reply.status, reply.bodyView());
        return data && data->success && data->statusCode == 200;
    };
}

std::string encoded(const QString& text) {
    return QUrl::toPercentEncoding(text).toStdString();
}

class Endpoints : public test::ServiceTest {};

TEST_F(Endpoints, EachCaseSendsItsMethodUrlBodyAndHeadersAndItsReplyDecodes) {
    signInDemo();
    const std::string device = encoded(shell::AppSetting::shared().deviceInfoJson());
    const auto& catalogue = testbed.catalogue();
    const auto& refundable = catalogue.proxies()[testbed.demoAccount().today.front()];
    auto filter = std::make_shared<ProxyParamRequest>(20);
    filter->countryCode = "US";
    filter->city = "";
    filter->isOnline = true;
    filter->notRepeat = true;
    filter->time = 2;
    filter->planId = 2;

    std::vector<EndpointCase> cases{
        {"login", APIService::login("demo@zantaro.test", "demo-pass-1234"), "POST", "/shared/module_auth/v1/login", "",
         "deviceInfo=" + device + "&email=demo%40zantaro.test&password=demo-pass-1234", false,
         decodesWith(models::decodeAuthResult)},
        {"register", APIService::register_("new user@zantaro.test", "p&ss=word"), "POST",
         "/shared/module_auth/v1/register", "",
         "deviceInfo=" + device + "&email=new%20user%40zantaro.test&password=p%26ss%3Dword", false,
         decodesWith(models::decodeAuthResult)},
        {"loginSocial", APIService::loginSocial("google", "tb-google:g@zantaro.test"), "POST",
         "/shared/module_auth/v1/loginSocial", "",
         "accessToken=tb-google%3Ag%40zantaro.test&deviceInfo=" + device + "&provider=google", false,
         decodesWith(models::decodeAuthResult)},
        {"getListProxy", APIService::getListProxy(filter), "GET", "/app/module_px/v1/listByAccount",
         "city=&countryCode=US&limit=33&notRepeat=1&plan_id=2&time=2", "", true,
         decodesWith(models::decodeProxyResult)},
        {"addFavorite", APIService::addFavorite("1300"), "POST", "/app/module_px/v1/addFavorite", "", "proxyId=1300",
         true, succeeds()},
        {"updateFavorite", APIService::updateFavorite("a note + more", "1300"), "POST",
         "/app/module_px/v1/updateFavorite", "", "note=a%20note%20%2B%20more&proxyId=1300", true, emptyDataSucceeds()},
        {"removeFavorite", APIService::removeFavorite("1300"), "POST", "/app/module_px/v1/removeFavorite", "",
         "proxyId=1300", true, succeeds()},
        {"getListFavorite", APIService::getListFavorite(filter), "GET", "/app/module_px/v1/listFavoriteByAccount",
         "city=&countryCode=US&isOnline=1&limit=33", "", true, decodesWith(models::decodeProxyModel)},
        {"getListToday", APIService::getListToday(std::make_shared<ProxyParamRequest>(20)), "GET",
         "/app/module_px/v1/listTodayByAccount", "limit=100", "", true, decodesWith(models::decodeProxyModel)},
        {"getListCity", APIService::getListCity("US"), "GET", "/app/module_px/v1/listCity", "countryCode=US", "", false,
         decodesWith(models::decodeBaseCodable)},
        {"getListState", APIService::getListState("US"), "GET", "/app/module_px/v1/listState", "countryCode=US", "",
         false, decodesWith(models::decodeBaseCodable)},
        {"getListISP", APIService::getListISP("US"), "GET", "/app/module_px/v1/listIsp", "countryCode=US", "", false,
         decodesWith(models::decodeBaseCodable)},
        {"getListZipCode", APIService::getListZipCode("US"), "GET", "/app/module_px/v1/listZipcode", "countryCode=US",
         "", false, decodesWith(models::decodeStringCodable)},
        {"getAppVersion", APIService::getAppVersion("en"), "GET", "/app/module_version/v1/versions/get-data",
         "language=en&limit=20&platform=macos", "", false, decodesWith(models::decodeAppVersion)},
        {"getFAQ", APIService::getFAQ("en"), "GET", "/app/module_help/v1/help/get-data", "language=en", "", false,
         decodesWith(models::decodeFAQ)},
        {"refund", APIService::refund(refundable.plan, QString::fromStdString(refundable.id)), "POST",
         "/app/module_px/v1/refund", "", "plan=" + std::to_string(refundable.plan) + "&proxyId=" + refundable.id, true,
         emptyDataSucceeds()},
        {"promotion", APIService::promotion("en"), "GET", "/shared/module_promotion/v1/promotions/get-list",
         "language=en", "", false, decodesWith(models::decodePromotion)},
        {"applyShareCode", APIService::applyShareCode("TB-SHARE-0002"), "POST", "/shared/module_account/v1/applyCdKey",
         "", "code=TB-SHARE-0002", true, emptyDataSucceeds()},
        {"getUserInfo", APIService::getUserInfo(), "GET", "/shared/module_account/v1/getInfo", "", "", true,
         decodesWith(models::decodeAuthUser)},
        {"getUserIp", APIService::getUserIp(), "GET", "/shared/module_srv/v1/ip/parse", "", "", false,
         decodesWith(models::decodeUserIp)},
        {"getUserIpBackup", APIService::getUserIpBackup(), "GET", "/json", "", "", false,
         decodesWith(models::decodeIpInfo)},
        {"getListCountry", APIService::getListCountry(), "GET", "/app/module_px/v1/listCountry", "", "", false,
         decodesWith(models::decodeBaseCodable)},
        {"getPlan", APIService::getPlan(), "GET", "/shared/module_px/v1/planList", "deviceInfo=" + device, "", false,
         decodesWith(models::decodePlans)},
        {"refreshToken", APIService::refreshToken(), "POST", "/shared/module_auth/v1/refresh-tokens", "",
         "deviceInfo=" + device + "&refreshToken=tb-demo-refresh-token", false, decodesWith(models::decodeAuthResult)},
    };
    ASSERT_EQ(cases.size(), 24u);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testbed.requestLog().clear();
        auto outcome = send(c.target);
        ASSERT_TRUE(outcome && *outcome) << (outcome ? describe(errorOf(outcome)).toStdString() : "no outcome");
        EXPECT_EQ((*outcome)->status, 200) << (*outcome)->body.toStdString();
        EXPECT_TRUE(c.decodes(**outcome)) << (*outcome)->body.toStdString();

        auto logged = testbed.requestLog().all();
        ASSERT_EQ(logged.size(), 1u);
        const auto& request = logged.front();
        EXPECT_EQ(request.method, c.method);
        EXPECT_EQ(request.path, c.path);
        EXPECT_EQ(request.query, c.query);
        EXPECT_EQ(request.body, c.body);
        EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
        if (c.bearer) {
            EXPECT_EQ(request.header("Authorization"), "Bearer tb-demo-access-token");
        } else {
            EXPECT_FALSE(request.hasHeader("Authorization"));
        }
        EXPECT_FALSE(request.hasHeader("deviceInfo"));
        // What the service reads back is the device information itself.
        auto parameters = request.parameters();
        if (auto it = parameters.find("deviceInfo"); it != parameters.end()) {
            EXPECT_EQ(it->second, shell::AppSetting::shared().deviceInfoJson().toStdString());
        }
    }
}

TEST_F(Endpoints, WithoutASavedTokenTheBearerHeaderIsSentEmpty) {
    auto outcome = send(APIService::getUserInfo());
    ASSERT_TRUE(outcome);
    auto logged = testbed.requestLog().forPath("/shared/module_account/v1/getInfo");
    ASSERT_EQ(logged.size(), 1u);
    // "Bearer " with nothing after it; HTTP drops the trailing space of a value.
    EXPECT_EQ(logged.front().header("Authorization"), "Bearer");
    // 401 with no token saved: not signed in, and no refresh was tried.
    EXPECT_TRUE(std::holds_alternative<models::TokenError>(errorOf(outcome)));
    EXPECT_EQ(std::get<models::TokenError>(errorOf(outcome)), models::TokenError::notSignin);
    EXPECT_TRUE(testbed.requestLog().forPath("/shared/module_auth/v1/refresh-tokens").empty());
}

}  // namespace
}  // namespace zantaro::service
