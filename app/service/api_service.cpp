#include "api_service.h"

#include "service_host.h"

namespace zantaro::service {

using Case = APIService::Case;

APIService APIService::login(QString email, QString password) {
    return {Case::login, std::move(email), std::move(password)};
}
APIService APIService::register_(QString email, QString password) {
    return {Case::register_, std::move(email), std::move(password)};
}
APIService APIService::loginSocial(QString provider, QString token) {
    return {Case::loginSocial, std::move(provider), std::move(token)};
}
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
APIService APIService::refund(int64_t plan, QString proxyId) {
    return {Case::refund, std::move(proxyId), {}, plan};
}
APIService APIService::promotion(QString langCode) {
    return {Case::promotion, std::move(langCode)};
}
APIService APIService::applyShareCode(QString code) {
    return {Case::applyShareCode, std::move(code)};
}
APIService APIService::updateFavorite(QString note, QString proxyId) {
    return {Case::updateFavorite, std::move(note), std::move(proxyId)};
}
APIService APIService::refreshToken() {
    return {Case::refreshToken};
}
APIService APIService::getUserInfo() {
    return {Case::getUserInfo};
}
APIService APIService::getUserIp() {
    return {Case::getUserIp};
}
APIService APIService::getUserIpBackup() {
    return {Case::getUserIpBackup};
}
APIService APIService::getListCountry() {
    return {Case::getListCountry};
}
APIService APIService::getPlan() {
    return {Case::getPlan};
}

HttpMethod APIService::method() const {
    switch (case_) {
        case Case::login:
        case Case::register_:
        case Case::loginSocial:
        case Case::removeFavorite:
        case Case::addFavorite:
        case Case::refund:
        case Case::applyShareCode:
        case Case::updateFavorite:
        case Case::refreshToken:
            return HttpMethod::post;
        default:
            return HttpMethod::get;
    }
}

QString APIService::path() const {
    switch (case_) {
        case Case::login:
            return QStringLiteral("/shared/module_auth/v1/login");
        case Case::register_:
            return QStringLiteral("/shared/module_auth/v1/register");
        case Case::loginSocial:
            return QStringLiteral("/shared/module_auth/v1/loginSocial");
        case Case::getListProxy:
            return QStringLiteral("/app/module_px/v1/listByAccount");
        case Case::removeFavorite:
            return QStringLiteral("/app/module_px/v1/removeFavorite");
        case Case::getListFavorite:
            return QStringLiteral("/app/module_px/v1/listFavoriteByAccount");
        case Case::getListToday:
            return QStringLiteral("/app/module_px/v1/listTodayByAccount");
        case Case::getListCity:
            return QStringLiteral("/app/module_px/v1/listCity");
        case Case::getListState:
            return QStringLiteral("/app/module_px/v1/listState");
        case Case::getListISP:
            return QStringLiteral("/app/module_px/v1/listIsp");
        case Case::getListZipCode:
            return QStringLiteral("/app/module_px/v1/listZipcode");
        case Case::addFavorite:
            return QStringLiteral("/app/module_px/v1/addFavorite");
        case Case::getAppVersion:
            return QStringLiteral("/app/module_version/v1/versions/get-data");
        case Case::getFAQ:
            return QStringLiteral("/app/module_help/v1/help/get-data");
        case Case::refund:
            return QStringLiteral("/app/module_px/v1/refund");
        case Case::promotion:
            return QStringLiteral("/shared/module_promotion/v1/promotions/get-list");
        case Case::applyShareCode:
            return QStringLiteral("/shared/module_account/v1/applyCdKey");
        case Case::updateFavorite:
            return QStringLiteral("/app/module_px/v1/updateFavorite");
        case Case::refreshToken:
            return QStringLiteral("/shared/module_auth/v1/refresh-tokens");
        case Case::getUserInfo:
            return QStringLiteral("/shared/module_account/v1/getInfo");
        case Case::getUserIp:
            return QStringLiteral("/shared/module_srv/v1/ip/parse");
        case Case::getUserIpBackup:
            return {};
        case Case::getListCountry:
            return QStringLiteral("/app/module_px/v1/listCountry");
        case Case::getPlan:
            return QStringLiteral("/shared/module_px/v1/planList");
    }
    return {};
}

bool APIService::sendsAuthorization() const {
    switch (case_) {
        case Case::getListProxy:
        case Case::removeFavorite:
        case Case::getListFavorite:
        case Case::getListToday:
        case Case::addFavorite:
        case Case::refund:
        case Case::applyShareCode:
        case Case::updateFavorite:
        case Case::getUserInfo:
            return true;
        default:
            return false;
    }
}

bool APIService::usesIpInformationUrl() const {
    return case_ == Case::getUserIpBackup;
}

struct RequestBuilder {
    static std::map<std::string, std::string> parameters(const APIService& target, const RequestContext& context) {
        auto text = [](const QString& value) { return value.toStdString(); };
        const std::string device = text(context.deviceInfo);
        // Callers always pass a filter; an absent one sends the defaults.
        auto filter = [&] { return target.filter_ ? *target.filter_ : models::ProxyParamRequest(0); };
        switch (target.case_) {
            case Case::login:
            case Case::register_:
                return {{"email", text(target.first_)}, {"password", text(target.second_)}, {"deviceInfo", device}};
            case Case::loginSocial:
                return {
                    {"provider", text(target.first_)}, {"accessToken", text(target.second_)}, {"deviceInfo", device}};
            case Case::getListProxy:
                return models::encodeFilterParameters(filter(), models::ProxyListKind::proxyList);
            case Case::getListFavorite:
                return models::encodeFilterParameters(filter(), models::ProxyListKind::favorites);
            case Case::getListToday:
                return models::encodeFilterParameters(filter(), models::ProxyListKind::today);
            case Case::removeFavorite:
            case Case::addFavorite:
                return {{"proxyId", text(target.first_)}};
            case Case::getListCity:
            case Case::getListState:
            case Case::getListISP:
            case Case::getListZipCode:
                return {{"countryCode", text(target.first_)}};
            case Case::getAppVersion:
                return {{"language", text(target.first_)}, {"platform", "macos"}, {"limit", "20"}};
            case Case::getFAQ:
            case Case::promotion:
                return {{"language", text(target.first_)}};
            case Case::refund:
                return {{"plan", std::to_string(target.number_)}, {"proxyId", text(target.first_)}};
            case Case::applyShareCode:
                return {{"code", text(target.first_)}};
            case Case::updateFavorite:
                return {{"note", text(target.first_)}, {"proxyId", text(target.second_)}};
            case Case::refreshToken:
                return {{"refreshToken", text(context.refreshToken)}, {"deviceInfo", device}};
            case Case::getPlan:
                return {{"deviceInfo", device}};
            case Case::getUserInfo:
            case Case::getUserIp:
            case Case::getUserIpBackup:
            case Case::getListCountry:
                return {};
        }
        return {};
    }
};

std::map<std::string, std::string> requestParameters(const APIService& target, const RequestContext& context) {
    return RequestBuilder::parameters(target, context);
}

QByteArray encodeForm(const std::map<std::string, std::string>& parameters) {
    QByteArray form;
    for (const auto& [key, value] : parameters) {
        if (!form.isEmpty()) form += '&';
        form += QUrl::toPercentEncoding(QByteArray::fromStdString(key));
        form += '=';
        form += QUrl::toPercentEncoding(QByteArray::fromStdString(value));
    }
    return form;
}

namespace {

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
    if (target.kind() == Case::refund) logLine(QStringLiteral("PARAM: ") + renderParameters(parameters));
    const QByteArray form = encodeForm(parameters);

    BuiltRequest request;
    request.method = target.method();
    const QUrl& base = target.usesIpInformationUrl() ? context.urls.ipInformation : context.urls.api;
    QString path = target.path();
    if (!path.isEmpty()) {
        QString joined = base.path();
        if (joined.endsWith(QLatin1Char('/'))) joined.chop(1);
        path = joined + path;
    } else {
        path = base.path();
    }
    request.url = base;
    request.url.setPath(path);
    if (request.method == HttpMethod::get) {
        if (!form.isEmpty()) request.url.setQuery(QString::fromLatin1(form), QUrl::StrictMode);
    } else {
        request.body = form;
    }
    request.headers.emplace_back("Content-type", "application/x-www-form-urlencoded");
    if (target.sendsAuthorization()) {
        request.headers.emplace_back("Authorization", "Bearer " + context.accessToken.toUtf8());
    }
    return request;
}

}  // namespace zantaro::service
