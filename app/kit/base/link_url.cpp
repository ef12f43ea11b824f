/*
 * Turns link text into a URL by strict parsing and opens URLs through one process-wide opener,
 * falling back to the desktop's handler while none is set.
 */
#include "kit/base/link_url.h"

#include <QDesktopServices>

namespace zantaro::kit {
namespace {

LinkUrl::Opener& installedOpener() {
    // Empty until setOpener runs, and shared by every LinkUrl instance.
    static LinkUrl::Opener opener;
    return opener;
}

}  // namespace

QUrl LinkUrl::fromLink(const QString& link) {
    if (link.isEmpty()) return {};
    // Strict parsing: spaces and stray characters are refused, not escaped.
    const QUrl url(link, QUrl::StrictMode);
    // An invalid parse gives an empty QUrl, which open() then refuses with false.
    return url.isValid() ? url : QUrl();
}

bool LinkUrl::open(const QUrl& url) const {
    if (url.isEmpty()) return false;
    const Opener& opener = installedOpener();
    return opener ? opener(url) : QDesktopServices::openUrl(url);
}

void LinkUrl::setOpener(Opener opener) {
    installedOpener() = std::move(opener);
}

}  // namespace zantaro::kit
