/*
 * Maps each APIService case to an HTTP request. The factories store their arguments in generic
 * first, second, number and filter slots. A table of endpoints gives each case its method, its
 * path, whether it sends the bearer token, and a function that reads those slots into named
 * parameters. method, path, sendsAuthorization and requestParameters all look the case up in that
 * table. buildRequest joins the result with a RequestContext, encodes the parameters as a form,
 * and puts the form in the query for GET or in the body for POST. The slots a factory fills must
 * be the ones its row's parameter function reads.
 */
#include "service/api_service.h"

#include "service/service_host.h"

#include <cstdlib>

namespace zantaro::service {

using Case = APIService::Case;

APIService APIService::login(QString email, QString password) {
    return {Case::login, std::move(email), std::move(password)};
}
// Fills the same slots as login, and its row reuses the login parameter function.
APIService APIService::register_(QString email, QString password) {
    return {Case::register_, std::move(email), std::move(password)};
}
APIService APIService::loginSocial(QString provider, QString token) {
    return {Case::loginSocial, std::move(provider), std::move(token)};
}
// List requests leave both text slots empty and the number at 0; only the filter is read.
APIService APIService::getListProxy(Filter proxyParam) {
    return {Case::getListProxy, {}, {}, 0, std::move(proxyParam)};
}
APIService APIService::removeFavorite(QString proxyId) {
    return {Case::removeFavorite, std::move(proxyId)};
}
APIService APIService::getListFavorite(Filter proxyParam) {
    return {Case::getListFavorite, {}, {}, 0, std::move(proxyParam)};
}
APIService APIService::getListToday(Filter proxyParam) {
    return {Case::getListToday, {}, {}, 0, std::move(proxyParam)};
}
APIService APIService::getListCity(QString countryCode) {
    return {Case::getListCity, std::move(countryCode)};
}
APIService APIService::getListState(QString countryCode) {
    return {Case::getListState, std::move(countryCode)};
}
APIService APIService::getListISP(QString countryCode) {
    return {Case::getListISP, std::move(countryCode)};
}
APIService APIService::getListZipCode(QString countryCode) {
    return {Case::getListZipCode, std::move(countryCode)};
}
APIService APIService::addFavorite(QString proxyId) {
    return {Case::addFavorite, std::move(proxyId)};
}
APIService APIService::getAppVersion(QString language) {
    return {Case::getAppVersion, std::move(language)};
}
APIService APIService::getFAQ(QString language) {
    return {Case::getFAQ, std::move(language)};
}
// The proxy id goes in the first slot and the plan in the number slot, which the refund row sends
// as "proxyId" and "plan".
APIService APIService::refund(int64_t plan, QString proxyId) {
    return {Case::refund, std::move(proxyId), {}, plan};
}
APIService APIService::promotion(QString langCode) {
    return {Case::promotion, std::move(langCode)};
}
APIService APIService::applyShareCode(QString code) {
    return {Case::applyShareCode, std::move(code)};
}
// Note first, proxy id second: favoriteNote reads them in that order.
APIService APIService::updateFavorite(QString note, QString proxyId) {
    return {Case::updateFavorite, std::move(note), std::move(proxyId)};
}
// Takes no arguments because the refresh token and device info come from the context when the
// request is built.
APIService APIService::refreshToken() {
    return {Case::refreshToken};
}
APIService APIService::getUserInfo() {
    return {Case::getUserInfo};
}
APIService APIService::getUserIp() {
    return {Case::getUserIp};
}
// Its row has an empty path, and it is the only case sent to the IP-information URL.
APIService APIService::getUserIpBackup() {
    return {Case::getUserIpBackup};
}
APIService APIService::getListCountry() {
    return {Case::getListCountry};
}
APIService APIService::getPlan() {
    return {Case::getPlan};
}

using Parameters = std::map<std::string, std::string>;

// Being a friend of APIService, it reads the private slots; every member is static and it holds no
// state.
struct RequestBuilder {
    // One row per case: everything the service needs to know to build its request.
    struct Endpoint {
        Case kind;
        HttpMethod method;
        const char* path;  // empty: the base URL's own path
        bool authorized;   // sends "Authorization: Bearer <access token>"
        // Turns the target's slots and the context into named parameters; the keys become form
        // keys as they are.
        Parameters (*parameters)(const APIService&, const RequestContext&);
    };

    static std::string text(const QString& value) { return value.toStdString(); }
    static const QString& first(const APIService& target) { return target.first_; }
    static const QString& second(const APIService& target) { return target.second_; }
    static int64_t number(const APIService& target) { return target.number_; }
    // Callers always pass a filter; an absent one sends the defaults.
    static Parameters filter(const APIService& target, models::ProxyListKind kind) {
        // The list kind is passed on, so one filter type encodes for each of the three lists.
        return models::encodeFilterParameters(target.filter_ ? *target.filter_ : models::ProxyParamRequest(0), kind);
    }

    static Parameters none(const APIService&, const RequestContext&) { return {}; }
    static Parameters login(const APIService& target, const RequestContext& context) {
        return {{"email", text(first(target))},
                {"password", text(second(target))},
                {"deviceInfo", text(context.deviceInfo)}};
    }
    static Parameters loginSocial(const APIService& target, const RequestContext& context) {
        return {{"provider", text(first(target))},
                {"accessToken", text(second(target))},
                {"deviceInfo", text(context.deviceInfo)}};
    }
    static Parameters proxyList(const APIService& target, const RequestContext&) {
        return filter(target, models::ProxyListKind::proxyList);
    }
    static Parameters favorites(const APIService& target, const RequestContext&) {
        return filter(target, models::ProxyListKind::favorites);
    }
    static Parameters today(const APIService& target, const RequestContext&) {
        return filter(target, models::ProxyListKind::today);
    }
    static Parameters proxyId(const APIService& target, const RequestContext&) {
        return {{"proxyId", text(first(target))}};
    }
    static Parameters countryCode(const APIService& target, const RequestContext&) {
        return {{"countryCode", text(first(target))}};
    }
    static Parameters appVersion(const APIService& target, const RequestContext&) {
        // Platform and limit are fixed here, not taken from the target.
        return {{"language", text(first(target))}, {"platform", "macos"}, {"limit", "20"}};
    }
    static Parameters language(const APIService& target, const RequestContext&) {
        return {{"language", text(first(target))}};
    }
    static Parameters refund(const APIService& target, const RequestContext&) {
        return {{"plan", std::to_string(number(target))}, {"proxyId", text(first(target))}};
    }
    static Parameters shareCode(const APIService& target, const RequestContext&) {
        return {{"code", text(first(target))}};
    }
    static Parameters favoriteNote(const APIService& target, const RequestContext&) {
        return {{"note", text(first(target))}, {"proxyId", text(second(target))}};
    }
    static Parameters refreshToken(const APIService&, const RequestContext& context) {
        // Reads only the context, so the request carries whichever refresh token is saved when it
        // is built.
        return {{"refreshToken", text(context.refreshToken)}, {"deviceInfo", text(context.deviceInfo)}};
    }
    static Parameters deviceInfo(const APIService&, const RequestContext& context) {
        return {{"deviceInfo", text(context.deviceInfo)}};
    }

    static const Endpoint& endpointOf(Case kind);
};

namespace {

constexpr HttpMethod get = HttpMethod::get;
constexpr HttpMethod post = HttpMethod::post;
using B = RequestBuilder;

// One row per case, 24 rows for 24 cases. endpointOf takes the first row whose kind matches, so
// row order does not matter as long as no case repeats.
const RequestBuilder::Endpoint kEndpoints[] = {
    {Case::login, post, "/shared/module_auth/v1/login", false, B::login},
    {Case::register_, post, "/shared/module_auth/v1/register", false, B::login},
    {Case::loginSocial, post, "/shared/module_auth/v1/loginSocial", false, B::loginSocial},
    {Case::getListProxy, get, "/app/module_px/v1/listByAccount", true, B::proxyList},
    {Case::removeFavorite, post, "/app/module_px/v1/removeFavorite", true, B::proxyId},
    {Case::getListFavorite, get, "/app/module_px/v1/listFavoriteByAccount", true, B::favorites},
    {Case::getListToday, get, "/app/module_px/v1/listTodayByAccount", true, B::today},
    {Case::getListCity, get, "/app/module_px/v1/listCity", false, B::countryCode},
    {Case::getListState, get, "/app/module_px/v1/listState", false, B::countryCode},
    {Case::getListISP, get, "/app/module_px/v1/listIsp", false, B::countryCode},
    {Case::getListZipCode, get, "/app/module_px/v1/listZipcode", false, B::countryCode},
    {Case::addFavorite, post, "/app/module_px/v1/addFavorite", true, B::proxyId},
    {Case::getAppVersion, get, "/app/module_version/v1/versions/get-data", false, B::appVersion},
    {Case::getFAQ, get, "/app/module_help/v1/help/get-data", false, B::language},
    {Case::refund, post, "/app/module_px/v1/refund", true, B::refund},
    {Case::promotion, get, "/shared/module_promotion/v1/promotions/get-list", false, B::language},
    {Case::applyShareCode, post, "/shared/module_account/v1/applyCdKey", true, B::shareCode},
    {Case::updateFavorite, post, "/app/module_px/v1/updateFavorite", true, B::favoriteNote},
    {Case::refreshToken, post, "/shared/module_auth/v1/refresh-tokens", false, B::refreshToken},
    {Case::getUserInfo, get, "/shared/module_account/v1/getInfo", true, B::none},
    {Case::getUserIp, get, "/shared/module_srv/v1/ip/parse", false, B::none},
    {Case::getUserIpBackup, get, "", false, B::none},
    {Case::getListCountry, get, "/app/module_px/v1/listCountry", false, B::none},
    {Case::getPlan, get, "/shared/module_px/v1/planList", false, B::deviceInfo},
};

}  // namespace

// A linear scan of the table, run anew on every method, path, authorization and parameter lookup.
const RequestBuilder::Endpoint& RequestBuilder::endpointOf(Case kind) {
    for (const auto& endpoint : kEndpoints) {
        if (endpoint.kind == kind) return endpoint;
    }
    // Every case has its row; a missing one is a fault of this table.
    std::abort();
}

HttpMethod APIService::method() const {
    return RequestBuilder::endpointOf(case_).method;
}

QString APIService::path() const {
    return QString::fromLatin1(RequestBuilder::endpointOf(case_).path);
}

bool APIService::sendsAuthorization() const {
    return RequestBuilder::endpointOf(case_).authorized;
}

bool APIService::usesIpInformationUrl() const {
    // Decided by the case, not by the table; every other case goes to the service's API URL.
    return case_ == Case::getUserIpBackup;
}

std::map<std::string, std::string> requestParameters(const APIService& target, const RequestContext& context) {
    // Calls the row's function pointer with the same target and context.
    return RequestBuilder::endpointOf(target.kind()).parameters(target, context);
}

QByteArray encodeForm(const std::map<std::string, std::string>& parameters) {
    QByteArray form;
    for (const auto& [key, value] : parameters) {
        // The separator goes before every pair except the first. For example, {plan: 3, proxyId: a
        // b} gives plan=3&proxyId=a%20b, and an empty map gives an empty array.
        if (!form.isEmpty()) form += '&';
        form += QUrl::toPercentEncoding(QByteArray::fromStdString(key));
        form += '=';
        form += QUrl::toPercentEncoding(QByteArray::fromStdString(value));
    }
    return form;
}

namespace {

// Log form of the parameters, e.g. [plan: 3, proxyId: p1]; values are not percent-encoded here.
QString renderParameters(const std::map<std::string, std::string>& parameters) {
    QStringList pairs;
    for (const auto& [key, value] : parameters) {
        pairs << QString::fromStdString(key) + QStringLiteral(": ") + QString::fromStdString(value);
    }
    return QLatin1Char('[') + pairs.join(QStringLiteral(", ")) + QLatin1Char(']');
}

}  // namespace

BuiltRequest buildRequest(const APIService& target, const RequestContext& context) {
    auto parameters = requestParameters(target, context);
    // Only the refund case writes its parameters here; login's password and the tokens do not pass
    // through this line.
    if (target.kind() == Case::refund) logLine(QStringLiteral("PARAM: ") + renderParameters(parameters));
    const QByteArray form = encodeForm(parameters);

    BuiltRequest request;
    request.method = target.method();
    // The base URL's scheme, host and port carry over into the request; only the path is replaced
    // below.
    const QUrl& base = target.usesIpInformationUrl() ? context.urls.ipInformation : context.urls.api;
    QString path = target.path();
    if (!path.isEmpty()) {
        QString joined = base.path();
        // One trailing slash of the base path is dropped before the endpoint path is appended. For
        // example, base path "/api/" and "/app/module_px/v1/refund" give
        // "/api/app/module_px/v1/refund"; an empty endpoint path keeps the base path as it is.
        if (joined.endsWith(QLatin1Char('/'))) joined.chop(1);
        path = joined + path;
    } else {
        path = base.path();
    }
    request.url = base;
    request.url.setPath(path);
    if (request.method == HttpMethod::get) {
        // An empty form leaves the query unset, so no bare "?" is added; the form is already
        // percent-encoded, so StrictMode takes it as it is.
        if (!form.isEmpty()) request.url.setQuery(QString::fromLatin1(form), QUrl::StrictMode);
    } else {
        request.body = form;
    }
    // The form content type is sent on GET too, where the body stays empty.
    request.headers.emplace_back("Content-type", "application/x-www-form-urlencoded");
    if (target.sendsAuthorization()) {
        // The access token is read from the context at build time, so a request built after a
        // token refresh carries the new token.
        request.headers.emplace_back("Authorization", "Bearer " + context.accessToken.toUtf8());
    }
    return request;
}

}  // namespace zantaro::service
