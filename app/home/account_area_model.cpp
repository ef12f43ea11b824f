/*
 * Keeps the account area in step with the app's events. Sign-in and sign-out read the token again,
 * user and promotion refreshes emit `changed` or read the promotions again, and a press anywhere
 * may close the menu. The menu's open state, the time of its last change and whether the press of
 * the current click closed it work together. With them a click on the account row toggles the menu
 * rather than reopening it. The update check logs its result, then either reports that the build
 * is current or raises the update popup on a later turn of the event loop.
 */
#include "home/account_area_model.h"

#include "home/account_version_check.h"
#include "home/promotion_pages.h"
#include "kit/base/assign_if_changed.h"

#include "kit/base/tap_any_where.h"
#include "shell/base/app_events.h"
#include "shell/base/console.h"
#include "shell/base/notification_names.h"
#include "shell/settings/app_setting.h"
#include "shell/state/app_data_manager.h"
#include "shell/state/global_app_states.h"

#include <QDateTime>
#include <QTimer>

#include <utility>

namespace zantaro::home {
namespace {

namespace names = shell::notification;

// A menu opened or closed this recently is left as it is.
constexpr double kMenuSettle = 0.1;

// This gives seconds, with milliseconds as the fraction, so it can be compared with kMenuSettle.
double nowSeconds() {
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// An account counts as signed in whenever an access token is present, whatever its value.
bool signedIn() {
    return shell::AppDataManager::shared().accessToken().has_value();
}

void post(const char* name) {
    shell::AppEvents::shared().post(QString::fromLatin1(name));
}

}  // namespace

AccountAreaModel::AccountAreaModel(QObject* parent) : QObject(parent), isLogin_(signedIn()) {
    auto& events = shell::AppEvents::shared();
    // Sign-in and sign-out share this handler, and one `changed` signal refreshes every property.
    const auto reread = [this](const QVariantMap&) {
        isLogin_ = signedIn();
        emit changed();
    };
    events.observe(QString::fromLatin1(names::onLogin), this, reread);
    events.observe(QString::fromLatin1(names::onLogout), this, reread);
    // The account's name arrives with the user's record.
    events.observe(QString::fromLatin1(names::onRefreshUserInfo), this, [this](const QVariantMap&) { emit changed(); });
    events.observe(QString::fromLatin1(names::onRefreshPromotion), this, [this](const QVariantMap&) { readPromotions(); });
    events.observe(QString::fromLatin1(names::onTapAnyWhere), this, [this](const QVariantMap&) { onTapAnyWhere(); });
    readPromotions();
}

QString AccountAreaModel::accountName() const {
    const auto user = shell::AppDataManager::shared().user();
    if (!user) return {};
    if (user->email && !user->email->empty()) return QString::fromStdString(*user->email);
    return QString::fromStdString(user->username.value_or(std::string()));
}

void AccountAreaModel::setMenuOpen(bool open) {
    if (!kit::assignIfChanged(menuOpen_, open)) return;
    lastMenuChange_ = nowSeconds();
    emit changed();
}

void AccountAreaModel::setMenuArea(QQuickItem* area) {
    if (kit::assignIfChanged(menuArea_, area)) emit menuAreaChanged();
}

void AccountAreaModel::tapAccountRow() {
    // The flag is read and reset in one step, so it affects only this click. Example: a press on
    // the row closes the open menu and sets the flag, and the release's tap then returns here
    // without reopening the menu.
    const bool closedByThisClick = std::exchange(pressClosedMenu_, false);
    if (closedByThisClick || nowSeconds() - lastMenuChange_ < kMenuSettle) return;
    if (!menuOpen_) setMenuOpen(true);
}

void AccountAreaModel::closeMenu() {
    setMenuOpen(false);
}

void AccountAreaModel::onTapAnyWhere() {
    // Every press starts a new click, so the flag left by the previous click is cleared first.
    pressClosedMenu_ = false;
    if (!menuOpen_) return;
    // A press on the menu is the start of choosing one of its entries.
    if (kit::TapAnyWhere::shared().pressedInside(menuArea_)) return;
    if (nowSeconds() - lastMenuChange_ < kMenuSettle) return;
    setMenuOpen(false);
    pressClosedMenu_ = true;
}

void AccountAreaModel::readPromotions() {
    const auto& record = shell::AppDataManager::shared().promotionResult;
    // Without a record or its promotions, the slider keeps the pages it had.
    if (!record || !record->promotions) return;
    promotions_ = promotionPages(*record->promotions);
    emit changed();
}

void AccountAreaModel::checkForUpdate() {
    const auto result =
        home::checkForUpdate(shell::AppDataManager::shared().appVersion(), shell::AppSetting::shared().buildNumber());
    shell::console::printLine(result.logLine);
    if (!result.offerUpdate) return post(names::onShowUpdateDone);
    // The zero-delay timer opens the popup only after the current event handling has returned.
    QTimer::singleShot(0, this, [] {
        shell::GlobalAppStates::shared().setIsShowPopupUpdate(true);
        post(names::onShowUpdate);
    });
}

}  // namespace zantaro::home
