#include "kit/base/link_url.h"

namespace zantaro::kit {

QUrl LinkUrl::fromLink(const QString& link) {
    if (link.isEmpty()) return {};
    // Strict parsing: spaces and stray characters are refused, not escaped.
    const QUrl url(link, QUrl::StrictMode);
    return url.isValid() ? url : QUrl();
}

}  // namespace zantaro::kit
