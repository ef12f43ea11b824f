/*
 * Accepts a URL only if it has a host and is https, or plain http to a loopback host.
 */
#include "update/download_url.h"

#include "service/service_urls.h"

namespace zantaro::update {

bool isAllowedDownloadUrl(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    if (url.scheme() == QLatin1String("https")) return true;
    return url.scheme() == QLatin1String("http") && service::isLoopbackHost(url.host());
}

}  // namespace zantaro::update
