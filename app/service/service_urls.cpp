/*
 * Decides which base URLs the client talks to and which addresses it accepts. serviceUrls returns
 * a test override if one is set; otherwise it reads two environment variables on each call, keeps
 * each value only if isAllowedServiceUrl accepts it, and else logs a line and uses the default.
 * webLink applies a looser check to addresses that came from the service.
 */
#include "service/service_urls.h"

#include "service/service_host.h"

#include <QHostAddress>

#include <cstdlib>
#include <mutex>

namespace zantaro::service {
namespace {

std::mutex urlsForTestingMutex;
std::optional<ServiceUrls> urlsForTesting;

// An unset or empty variable takes the fallback without a line; only a value that is refused is
// logged.
QUrl configured(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    if (!value || !*value) return QUrl(QString::fromLatin1(fallback));
    // StrictMode makes malformed text an invalid URL, which the check below refuses.
    QUrl url(QString::fromUtf8(value), QUrl::StrictMode);
    if (isAllowedServiceUrl(url)) return url;
    logLine(QStringLiteral("[Service] %1 is not an https URL (or http on loopback); using %2")
                .arg(QString::fromLatin1(variable), QString::fromLatin1(fallback)));
    return QUrl(QString::fromLatin1(fallback));
}

}  // namespace

bool isLoopbackHost(const QString& host) {
    // Compared case-insensitively, so "LOCALHOST" counts too.
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    QHostAddress address;
    // setAddress accepts only address literals, so a name such as "myhost.local" is never looked
    // up and is not loopback.
    return address.setAddress(host) && address.isLoopback();
}

bool isAllowedServiceUrl(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) return false;
    if (url.hasQuery() || url.hasFragment()) return false;
    if (url.scheme() == QLatin1String("https")) return true;
    return url.scheme() == QLatin1String("http") && isLoopbackHost(url.host());
}

bool isLoopbackUrl(const QUrl& url) {
    return url.isValid() && isLoopbackHost(url.host());
}

ServiceUrls serviceUrls() {
    {
        std::lock_guard lock(urlsForTestingMutex);
        // The override is returned as a copy, and the lock is released before the environment is
        // read.
        if (urlsForTesting) return *urlsForTesting;
    }
    return {configured("ZANTARO_SERVICE_URL", DefaultServiceUrl),
            configured("ZANTARO_IP_INFO_URL", DefaultIpInformationUrl)};
}

void useServiceUrlsForTesting(std::optional<ServiceUrls> urls) {
    std::lock_guard lock(urlsForTestingMutex);
    urlsForTesting = std::move(urls);
}

QUrl webLink(const QString& text) {
    // Unlike isAllowedServiceUrl, this accepts http to any host and keeps any query, fragment or
    // user info; the scheme is compared lowercased.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return {};
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return {};
    return url;
}

}  // namespace zantaro::service
