#include "shell/state/web_pages.h"

#include "service/service_urls.h"
#include "shell/base/console.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QQmlEngine>

namespace zantaro::shell {

WebPages& WebPages::shared() {
    static auto* pages = new WebPages;
    return *pages;
}

WebPages* WebPages::create(QQmlEngine*, QJSEngine*) {
    auto* pages = &shared();
    QQmlEngine::setObjectOwnership(pages, QQmlEngine::CppOwnership);
    return pages;
}

WebPages::WebPages() = default;

bool WebPages::open(const QUrl& page) {
    const QUrl link = service::webLink(page.toString(QUrl::FullyEncoded));
    if (link.isEmpty()) return false;
    if (QDesktopServices::openUrl(link)) return true;
    showUnopened(link);
    return false;
}

void WebPages::showUnopened(const QUrl& page) {
    console::printLine(QStringLiteral("[Browser] no web browser could be started for ") + page.toString());
    unopened_ = page.toString();
    copied_ = false;
    emit unopenedChanged();
}

void WebPages::copyUnopenedAddress() {
    if (unopened_.isEmpty()) return;
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) app->clipboard()->setText(unopened_);
    copied_ = true;
    emit unopenedChanged();
}

void WebPages::dismiss() {
    if (unopened_.isEmpty()) return;
    unopened_.clear();
    copied_ = false;
    emit unopenedChanged();
}

}  // namespace zantaro::shell
