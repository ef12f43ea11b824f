/*
 * Accepts service-supplied text as a link only when strict parsing yields an http or https URL
 * naming a host.
 */
#include "web_link.h"

namespace zantaro::home {

QUrl webLink(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return {};
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return {};
    return url;
}

}  // namespace zantaro::home
