// Where the service is: the API's base URL and the public IP-information
// endpoint the application falls back to. The product talks to the real
// service; ZANTARO_SERVICE_URL and ZANTARO_IP_INFO_URL point a run (the demo,
// the tests) elsewhere, such as the testbed.
#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace zantaro::service {

inline constexpr const char* DefaultServiceUrl = "https://apis.zantaro.com";
inline constexpr const char* DefaultIpInformationUrl = "https://ipinfo.io/json";

struct ServiceUrls {
    QUrl api;
    QUrl ipInformation;
};

// Read afresh each time. A value that is not allowed is refused with a line
// on standard output and the product's default is used.
ServiceUrls serviceUrls();

// From now on the service is at `urls`, whatever the environment says; with
// nothing, the environment says again. For a test whose testbed learns its
// port only once threads run, when the environment may no longer change.
void useServiceUrlsForTesting(std::optional<ServiceUrls> urls);

// Requests carry tokens and passwords: https only, except to a loopback
// host (the testbed), which never leaves the machine.
bool isAllowedServiceUrl(const QUrl& url);

// A URL whose host is this machine (a loopback address or "localhost").
bool isLoopbackUrl(const QUrl& url);

// "localhost" or a loopback address literal.
bool isLoopbackHost(const QString& host);

// An address that came from the service (a promotion banner or its target,
// an FAQ entry's page or icon) when it is a valid http or https URL with a
// host; otherwise an empty QUrl, which opens and loads nothing.
QUrl webLink(const QString& text);

}  // namespace zantaro::service
