/*
 * Holds the state behind the window's browser notice: an address no browser took (unopened_), or
 * the page an opener is still working on (opening_), and whether the shown address was copied. Two
 * single-shot timers drive the opening phase: sayOpening_ publishes openingPage_ after
 * kSayOpeningAfter, and openingEnds_ ends the wait once the given longest time passes.
 * beginOpening hands out a ticket so that only the newest opener's endOpening clears the wait.
 * Every state change emits the one unopenedChanged signal that all four properties share.
 */
#include "shell/state/web_pages.h"

#include "service/service_urls.h"
#include "shell/base/console.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QQmlEngine>

namespace zantaro::shell {

WebPages& WebPages::shared() {
    // Never deleted, so the instance outlives any QML engine that holds it as a singleton.
    static auto* pages = new WebPages;
    return *pages;
}

WebPages* WebPages::create(QQmlEngine*, QJSEngine*) {
    auto* pages = &shared();
    QQmlEngine::setObjectOwnership(pages, QQmlEngine::CppOwnership);
    return pages;
}

WebPages::WebPages() {
    sayOpening_.setSingleShot(true);
    openingEnds_.setSingleShot(true);
    connect(&sayOpening_, &QTimer::timeout, this, [this] { setOpening(openingPage_); });
    // The timeout reads openingTicket_ when it fires, so it always ends whichever opener is
    // newest.
    connect(&openingEnds_, &QTimer::timeout, this, [this] { endOpening(openingTicket_); });
}

bool WebPages::open(const QUrl& page) {
    const QUrl link = service::webLink(page.toString(QUrl::FullyEncoded));
    if (link.isEmpty()) return false;
    if (QDesktopServices::openUrl(link)) return true;
    tellUnopened(link, QStringLiteral("the desktop could not open it"));
    showUnopened(link);
    return false;
}

void WebPages::tellUnopened(const QUrl& page, const QString& why) {
    console::printLine(QStringLiteral("[Browser] no web browser could be started for ") + page.toString() +
                       QStringLiteral(": ") + why);
}

void WebPages::showUnopened(const QUrl& page) {
    // A page withdrawn earlier, such as a finished sign-in's page, is never shown, even when its
    // opener fails later.
    if (withdrawn_.contains(page.toString())) return;
    unopened_ = page.toString();
    copied_ = false;
    emit unopenedChanged();
}

void WebPages::withdraw(const QUrl& page) {
    const QString address = page.toString();
    withdrawn_.insert(address);
    // Computed before anything is cleared, so the signal goes out only when the withdrawn page was
    // actually on screen.
    const bool shown = unopened_ == address || opening_ == address;
    if (unopened_ == address) {
        unopened_.clear();
        copied_ = false;
    }
    if (openingPage_ == address) {
        sayOpening_.stop();
        openingEnds_.stop();
        openingPage_.clear();
        opening_.clear();
    }
    if (shown) emit unopenedChanged();
}

quint64 WebPages::beginOpening(const QUrl& page, std::chrono::milliseconds longest) {
    openingPage_ = page.toString();
    sayOpening_.start(kSayOpeningAfter);
    openingEnds_.start(longest);
    // The ticket is incremented before it is returned, so the first opener gets 1; if that opener
    // calls endOpening(1) after a second one began with ticket 2, the call is ignored.
    return ++openingTicket_;
}

void WebPages::endOpening(quint64 ticket) {
    if (ticket != openingTicket_) return;
    sayOpening_.stop();
    openingEnds_.stop();
    openingPage_.clear();
    setOpening({});
}

void WebPages::setOpening(const QString& address) {
    if (opening_ == address) return;
    opening_ = address;
    if (!address.isEmpty()) copied_ = false;
    emit unopenedChanged();
}

void WebPages::copyUnopenedAddress() {
    const QString shown = unopened_.isEmpty() ? opening_ : unopened_;
    if (shown.isEmpty()) return;
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) app->clipboard()->setText(shown);
    copied_ = true;
    emit unopenedChanged();
}

void WebPages::dismiss() {
    if (!noticeShown()) return;
    unopened_.clear();
    copied_ = false;
    // The opener goes on; the window no longer waits for it.
    sayOpening_.stop();
    openingPage_.clear();
    opening_.clear();
    emit unopenedChanged();
}

}  // namespace zantaro::shell
