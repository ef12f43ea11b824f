// Building requests without a network: the filter rules of the lists,
// the encoding, the headers, and which base URLs are allowed.
#include "service/api_service.h"
#include "app/support/qt_gtest.h"
#include "service/service_urls.h"

#include "support/process_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace zantaro::service {
namespace {

using models::ProxyParamRequest;

// Fixed API and IP-information URLs and a fixed refresh token. The access token is empty unless
// given. The deviceInfo JSON holds a space, quotes, braces and an ampersand, so every encoding
// case shows in the built URL or body.
RequestContext context(QString access = {}) {
    RequestContext made;
    made.urls = {QUrl(QStringLiteral("https://api.test")), QUrl(QStringLiteral("https://ip.test/json"))};
    made.accessToken = std::move(access);
    made.refreshToken = QStringLiteral("refresh-1");
    made.deviceInfo = QStringLiteral(R"({"uuid":"u 1","extraInfo":{"a":"b&c"}})");
    return made;
}

// The query as it would go on the wire, built with the default context.
QString query(const APIService& target) {
    return buildRequest(target, context()).url.query(QUrl::FullyEncoded);
}

// Each list request starts from ProxyParamRequest(20), and the lambda overrides fields. A null set
// leaves it as built.
std::shared_ptr<ProxyParamRequest> filter(std::function<void(ProxyParamRequest&)> set = {}) {
    auto made = std::make_shared<ProxyParamRequest>(20);
    if (set) set(*made);
    return made;
}

// Query keys come out sorted by name. The proxy list always carries limit=33 and notRepeat, and
// ignores isOnline. The today list uses limit=100, keeps isOnline=1, and drops time, plan and
// notRepeat. The favorite list keeps an empty city as "city=", but isOnline=false never appears.
// excludePages=40 never appears in any query, and AT&T becomes AT%26T.
TEST(BuildRequest, ListFiltersFollowEachListsRules) {
    struct Case {
        APIService target;
        const char* query;
    };
    std::vector<Case> cases{
        {APIService::getListProxy(filter()), "limit=33&notRepeat=0"},
        {APIService::getListToday(filter()), "limit=100"},
        {APIService::getListFavorite(filter()), "limit=33"},
        {APIService::getListFavorite(filter([](auto& f) { f.isOnline = false; })), "limit=33"},
        {APIService::getListToday(filter([](auto& f) { f.isOnline = true; })), "isOnline=1&limit=100"},
        {APIService::getListProxy(filter([](auto& f) { f.isOnline = true; })), "limit=33&notRepeat=0"},
        {APIService::getListFavorite(filter([](auto& f) { f.city = ""; })), "city=&limit=33"},
        {APIService::getListProxy(filter([](auto& f) {
             f.limit = 5;
             f.notRepeat = true;
             f.time = 3;
             f.planId = 1;
             f.excludePages = 40;
             f.zipCode = "02108";
             f.isp = "AT&T";
         })),
         "isp=AT%26T&limit=5&notRepeat=1&plan_id=1&time=3&zipCode=02108"},
        {APIService::getListToday(filter([](auto& f) {
             f.time = 3;
             f.planId = 1;
             f.notRepeat = true;
         })),
         "limit=100"},
    };
    for (const auto& c : cases) EXPECT_EQ(query(c.target), QString::fromLatin1(c.query));
}

// The plan list is a GET with deviceInfo in the query, no body, and only the form content-type
// header, even with a token. The token refresh is a POST whose sorted form body starts with
// deviceInfo and ends with refreshToken.
TEST(BuildRequest, UrlsBodiesAndHeadersFollowTheCase) {
    auto plan = buildRequest(APIService::getPlan(), context(QStringLiteral("tok")));
    EXPECT_EQ(plan.method, HttpMethod::get);
    EXPECT_EQ(
        plan.url.toString(QUrl::FullyEncoded),
        QStringLiteral("https://api.test/shared/module_px/v1/planList?deviceInfo=%7B%22uuid%22%3A%22u%201%22%2C%22"
                       "extraInfo%22%3A%7B%22a%22%3A%22b%26c%22%7D%7D"));
    EXPECT_TRUE(plan.body.isEmpty());
    ASSERT_EQ(plan.headers.size(), 1u);  // no bearer on the plan list
    EXPECT_EQ(plan.headers[0],
              std::make_pair(QByteArray("Content-type"), QByteArray("application/x-www-form-urlencoded")));

    auto refresh = buildRequest(APIService::refreshToken(), context(QStringLiteral("tok")));
    EXPECT_EQ(refresh.method, HttpMethod::post);
    EXPECT_EQ(refresh.url.toString(), QStringLiteral("https://api.test/shared/module_auth/v1/refresh-tokens"));
    EXPECT_TRUE(refresh.body.startsWith("deviceInfo=%7B"));
    EXPECT_TRUE(refresh.body.endsWith("&refreshToken=refresh-1"));
    EXPECT_EQ(refresh.headers.size(), 1u);

    auto backup = buildRequest(APIService::getUserIpBackup(), context(QStringLiteral("tok")));
    // The backup IP lookup goes to the IP-information URL exactly as given, with nothing added.
    EXPECT_EQ(backup.url.toString(QUrl::FullyEncoded), QStringLiteral("https://ip.test/json"));

    auto promotion = buildRequest(APIService::promotion(QStringLiteral("vi")), context());
    EXPECT_EQ(promotion.url.query(), QStringLiteral("language=vi"));

    // The refund body is form-encoded with the space as %20, and the bearer header is added after
    // the content type.
    auto refund = buildRequest(APIService::refund(3, QStringLiteral("p 1")), context(QStringLiteral("tok")));
    EXPECT_EQ(refund.body, QByteArray("plan=3&proxyId=p%201"));
    EXPECT_EQ(refund.headers.back(), std::make_pair(QByteArray("Authorization"), QByteArray("Bearer tok")));

    // With an empty access token the header is still sent, as "Bearer " with nothing after it.
    auto info = buildRequest(APIService::getUserInfo(), context());
    EXPECT_EQ(info.headers.back(), std::make_pair(QByteArray("Authorization"), QByteArray("Bearer ")));
    EXPECT_FALSE(info.url.hasQuery());

    // Under a base path the endpoint's path is appended.
    auto underPath = context();
    // With a base path that ends in a slash, the endpoint path goes after /v2/ rather than
    // replacing it.
    underPath.urls.api = QUrl(QStringLiteral("https://api.test/v2/"));
    EXPECT_EQ(buildRequest(APIService::getListCountry(), underPath).url.toString(),
              QStringLiteral("https://api.test/v2/app/module_px/v1/listCountry"));
}

// HTTPS is allowed for any host, including a private address. Plain HTTP is allowed only for
// loopback: any 127.x address, ::1 or localhost. Other schemes, user info in the URL, a query, or
// an unparseable string are refused.
TEST(ServiceUrls, OnlyHttpsOrLoopbackHttpIsAllowed) {
    struct Case {
        const char* url;
        bool allowed;
    };
    for (auto [url, allowed] : std::vector<Case>{{"https://apis.zantaro.com", true},
                                                 {"https://10.0.0.1:8443", true},
                                                 {"http://127.0.0.1:8080", true},
                                                 {"http://127.8.9.1", true},
                                                 {"http://[::1]:9000", true},
                                                 {"http://localhost:1234", true},
                                                 {"http://apis.zantaro.com", false},
                                                 {"http://192.168.1.5", false},
                                                 {"ftp://127.0.0.1", false},
                                                 {"https://user:pw@api.test", false},
                                                 {"https://api.test/?a=1", false},
                                                 {"not a url", false}}) {
        EXPECT_EQ(isAllowedServiceUrl(QUrl(QString::fromLatin1(url))), allowed) << url;
    }
}

TEST(ServiceUrls, ComeFromTheEnvironmentAndAPlainHttpHostFallsBackToTheProduct) {
    // Any earlier switch is released first, so the URLs come from the environment. The plain-HTTP
    // IP-information host is not loopback, so it falls back to DefaultIpInformationUrl. Once the
    // service variable is unset, the API falls back to DefaultServiceUrl.
    useServiceUrlsForTesting(std::nullopt);
    test::setEnvironment("ZANTARO_SERVICE_URL", "http://127.0.0.1:4000");
    test::setEnvironment("ZANTARO_IP_INFO_URL", "http://ipinfo.example/json");
    auto urls = serviceUrls();
    EXPECT_EQ(urls.api.toString(), QStringLiteral("http://127.0.0.1:4000"));
    EXPECT_EQ(urls.ipInformation.toString(), QString::fromLatin1(DefaultIpInformationUrl));
    test::unsetEnvironment("ZANTARO_SERVICE_URL");
    EXPECT_EQ(serviceUrls().api.toString(), QString::fromLatin1(DefaultServiceUrl));
}

// A test's testbed learns its port once its threads run, when the
// environment may no longer change: the switch stands over the environment
// until it is let go.
TEST(ServiceUrls, TheTestsSwitchStandsOverTheEnvironmentUntilLetGo) {
    // The environment says port 4000 throughout. While the switch is set, serviceUrls answers
    // 5000, and releasing it with nullopt brings back 4000.
    test::setEnvironment("ZANTARO_SERVICE_URL", "http://127.0.0.1:4000");
    useServiceUrlsForTesting(
        ServiceUrls{QUrl(QStringLiteral("http://127.0.0.1:5000")), QUrl(QStringLiteral("http://127.0.0.1:5000/json"))});
    EXPECT_EQ(serviceUrls().api.toString(), QStringLiteral("http://127.0.0.1:5000"));
    EXPECT_EQ(serviceUrls().ipInformation.toString(), QStringLiteral("http://127.0.0.1:5000/json"));
    useServiceUrlsForTesting(std::nullopt);
    EXPECT_EQ(serviceUrls().api.toString(), QStringLiteral("http://127.0.0.1:4000"));
}

// Pairs go out sorted by key (a, b, c). Only letters, digits and ~-._ stay literal, so +, = and &
// are escaped. A space becomes %20, not +, and é becomes its UTF-8 bytes %C3%A9. No pairs give an
// empty byte array.
TEST(EncodeForm, SortsKeysAndEscapesAllButTheUnreservedCharacters) {
    EXPECT_EQ(encodeForm({{"b", "x y"}, {"a", "1+2=3&~-._"}, {"c", "é"}}),
              QByteArray("a=1%2B2%3D3%26~-._&b=x%20y&c=%C3%A9"));
    EXPECT_EQ(encodeForm({}), QByteArray());
}

}  // namespace
}  // namespace zantaro::service
