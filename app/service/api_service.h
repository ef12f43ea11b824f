// The service's endpoints as the application uses them. Each case knows its
// method, path, parameters and whether it carries the bearer token;
// `buildRequest` turns one into the HTTP request to send, with the tokens and
// device information of the moment it is built.
#pragma once

#include "service/service_urls.h"

#include "service/models/proxy_models.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zantaro::service {

enum class HttpMethod { get, post };

class APIService {
public:
    enum class Case {
        login,
        register_,  // "register" is a word of C++
        loginSocial,
        getListProxy,
        removeFavorite,
        getListFavorite,
        getListToday,
        getListCity,
        getListState,
        getListISP,
        getListZipCode,
        addFavorite,
        getAppVersion,
        getFAQ,
        refund,
        promotion,
        applyShareCode,
        updateFavorite,
        refreshToken,
        getUserInfo,
        getUserIp,
        getUserIpBackup,
        getListCountry,
        getPlan,
    };
    using Filter = std::shared_ptr<models::ProxyParamRequest>;

    static APIService login(QString email, QString password);
    static APIService register_(QString email, QString password);
    static APIService loginSocial(QString provider, QString token);
    static APIService getListProxy(Filter proxyParam);
    static APIService removeFavorite(QString proxyId);
    static APIService getListFavorite(Filter proxyParam);
    static APIService getListToday(Filter proxyParam);
    static APIService getListCity(QString countryCode);
    static APIService getListState(QString countryCode);
    static APIService getListISP(QString countryCode);
    static APIService getListZipCode(QString countryCode);
    static APIService addFavorite(QString proxyId);
    static APIService getAppVersion(QString language);
    static APIService getFAQ(QString language);
    static APIService refund(int64_t plan, QString proxyId);
    static APIService promotion(QString langCode);
    static APIService applyShareCode(QString code);
    static APIService updateFavorite(QString note, QString proxyId);
    static APIService refreshToken();
    static APIService getUserInfo();
    static APIService getUserIp();
    static APIService getUserIpBackup();
    static APIService getListCountry();
    static APIService getPlan();

    Case kind() const { return case_; }
    HttpMethod method() const;
    QString path() const;
    // Sends "Authorization: Bearer <access token>".
    bool sendsAuthorization() const;
    // Goes to the public IP-information endpoint instead of the service.
    bool usesIpInformationUrl() const;

private:
    APIService(Case kind, QString first = {}, QString second = {}, int64_t number = 0, Filter filter = {})
        : case_(kind),
          first_(std::move(first)),
          second_(std::move(second)),
          number_(number),
          filter_(std::move(filter)) {}

    friend struct RequestBuilder;

    Case case_;
    QString first_;
    QString second_;
    int64_t number_;
    Filter filter_;
};

// What a request is built with, read at the moment it is built.
struct RequestContext {
    ServiceUrls urls;
    QString accessToken;   // the saved access token's text, or empty
    QString refreshToken;  // the saved refresh token's text, or empty
    QString deviceInfo;    // the device-information JSON
};

struct BuiltRequest {
    HttpMethod method = HttpMethod::get;
    QUrl url;
    QByteArray body;  // POST: the form; GET: empty
    std::vector<std::pair<QByteArray, QByteArray>> headers;
};

// The case's parameters by key, before encoding.
std::map<std::string, std::string> requestParameters(const APIService& target, const RequestContext& context);

// application/x-www-form-urlencoded: keys in ascending order, keys and values
// percent-encoded (all but A-Z a-z 0-9 - . _ ~), pairs joined with "&". The
// same parameters always give the same text, so a GET's URL is a cache key.
QByteArray encodeForm(const std::map<std::string, std::string>& parameters);

BuiltRequest buildRequest(const APIService& target, const RequestContext& context);

}  // namespace zantaro::service
