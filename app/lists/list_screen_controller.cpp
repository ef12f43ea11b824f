/*
 * Drives the loading of one list screen from app events. It subscribes to named notifications and
 * to global state signals, decides by the screen kind whether each one should reload, and calls
 * the fetch of the matching view model type. The Today and Favorite lists reload on appearance
 * only while their global refresh flag is raised and a token exists. The proxy list instead loads
 * once the app is ready and its list is empty or due for a reload. Every handler branches on both
 * the screen and the view model, so both must be set for events to act.
 */
#include "lists/list_screen_controller.h"

#include "kit/base/assign_if_changed.h"
#include "lists/proxy_favorite_view_model.h"
#include "lists/proxy_list_view_model.h"
#include "lists/today_list_view_model.h"

#include "service/models/forward_models.h"
#include "shell/base/app_events.h"
#include "shell/base/notification_names.h"
#include "shell/state/app_data_manager.h"
#include "shell/state/global_app_states.h"
#include "shell/state/szantaro_state.h"

namespace zantaro::lists {

namespace names = shell::notification;
using shell::GlobalAppStates;

ListScreenController::ListScreenController(QObject* parent) : QObject(parent) {
    observe(names::onLogin, &ListScreenController::onLogin);
    observe(names::needRefreshToday, &ListScreenController::onNeedRefreshToday);
    observe(names::portStateUpdate, &ListScreenController::onPortStateUpdate);
    observe(names::onRefreshListProxy, &ListScreenController::onRefreshListProxy);
    observe(names::onGetPlanSuccess, &ListScreenController::onGetPlanSuccess);
    observe(names::onRefreshProxy, &ListScreenController::onRefreshProxy);
    connect(&GlobalAppStates::shared(), &GlobalAppStates::isLoginChanged, this, &ListScreenController::onIsLoginChanged);
    connect(&GlobalAppStates::shared(), &GlobalAppStates::onAppReadyChanged, this,
            &ListScreenController::onAppReadyChanged);
    // Whatever changed the core's forwards (a free or a forward through the
    // local API, a restore, a refresh), the Today list's port column follows.
    connect(&shell::SZantaroState::shared(), &shell::SZantaroState::portStatesChanged, this, [this] {
        // Only the Today list shows forwarded ports, so other screens ignore the core's port
        // changes here.
        if (screen_ != Screen::TodayList) return;
        if (auto* today = as<TodayListViewModel>()) today->refreshForwardedPorts();
    });
}

// Delegating to the main constructor first sets up every subscription; the fields are then
// assigned directly, without change signals.
ListScreenController::ListScreenController(Screen screen, ProxyTableViewModel* viewModel, QObject* parent)
    : ListScreenController(parent) {
    screen_ = screen;
    viewModel_ = viewModel;
}

void ListScreenController::setScreen(Screen screen) {
    if (kit::assignIfChanged(screen_, screen)) emit screenChanged();
}

void ListScreenController::setViewModel(ProxyTableViewModel* viewModel) {
    if (kit::assignIfChanged(viewModel_, viewModel)) emit viewModelChanged();
}

void ListScreenController::setIsSelected(bool selected) {
    if (kit::assignIfChanged(isSelected_, selected)) emit isSelectedChanged();
}

// The member handler is wrapped in a lambda so one helper serves every notification, and `this` is
// passed as the observer's context.
void ListScreenController::observe(const char* name, void (ListScreenController::*handler)(const QVariantMap&)) {
    shell::AppEvents::shared().observe(QString::fromLatin1(name), this,
                                       [this, handler](const QVariantMap& info) { (this->*handler)(info); });
}

void ListScreenController::appear() {
    if (!viewModel_) return;
    viewModel_->onAppear();
    if (screen_ == Screen::ProxyList) {
        auto* proxies = as<ProxyListViewModel>();
        // Before the app is ready the proxy list waits, and onAppReadyChanged() loads it later if
        // it is still empty.
        if (!proxies || !appReady()) return;
        // onReloadList() is called first, and the empty check runs only when it returns false.
        if (proxies->onReloadList() || proxies->listProxy().empty()) fetch();
        return;
    }
    if (!reloadFlag()) return;
    // Signed out: the flag stays raised for the next appearance.
    if (!shell::AppDataManager::shared().accessToken()) return;
    // The flag is cleared before the fetch, so the next appearance reloads only if something
    // raises it again.
    clearReloadFlag();
    fetch();
}

void ListScreenController::loadingTimedOut() {
    if (screen_ != Screen::ProxyList) return;
    if (auto* proxies = as<ProxyListViewModel>()) proxies->loadingTimedOut();
}

void ListScreenController::onLogin(const QVariantMap&) {
    // The proxy list reacts to login through onIsLoginChanged() instead. Other screens drop any
    // pending flag because they load now.
    if (screen_ == Screen::ProxyList) return;
    clearReloadFlag();
    fetch();
}

void ListScreenController::onIsLoginChanged() {
    if (screen_ == Screen::ProxyList && GlobalAppStates::shared().isLogin()) fetch();
}

void ListScreenController::onAppReadyChanged() {
    // A start that settles on a kept plan (the service failed the request)
    // posts no plan reply: the list shown before it was ready loads now.
    if (screen_ == Screen::ProxyList && viewModel_ && viewModel_->listProxy().empty() && appReady()) fetch();
}

void ListScreenController::onNeedRefreshToday(const QVariantMap&) {
    if (screen_ == Screen::TodayList) fetch();
}

void ListScreenController::onPortStateUpdate(const QVariantMap& info) {
    if (!viewModel_) return;
    const QVariant message = info.value(QString::fromLatin1(names::key::msg));
    // A message that does not carry a PortStateUpdateObject is ignored.
    if (message.metaType() != QMetaType::fromType<models::PortStateUpdateObject>()) return;
    switch (screen_) {
        case Screen::TodayList:
            if (auto* today = as<TodayListViewModel>()) today->forwardsChanged();
            break;
        case Screen::ProxyList:
            if (auto* proxies = as<ProxyListViewModel>())
                proxies->portStateUpdated(message.value<models::PortStateUpdateObject>());
            break;
        case Screen::Favorite:
            // The favourites screen shows no ports, so the update needs nothing there.
            break;
    }
}

void ListScreenController::onRefreshListProxy(const QVariantMap&) {
    // Any kind of screen reloads here, but only while it is the selected one.
    if (isSelected_) fetch();
}

void ListScreenController::onGetPlanSuccess(const QVariantMap&) {
    // The list loads only when nothing is shown yet, so a plan reply does not reload a list that
    // already has rows.
    if (screen_ == Screen::ProxyList && viewModel_ && viewModel_->listProxy().empty() && appReady()) fetch();
}

void ListScreenController::onRefreshProxy(const QVariantMap&) {
    if (screen_ == Screen::ProxyList && appReady()) fetch();
}

void ListScreenController::fetch() {
    switch (screen_) {
        case Screen::TodayList:
            if (auto* today = as<TodayListViewModel>()) today->fetchList();
            return;
        case Screen::Favorite:
            if (auto* favorites = as<ProxyFavoriteViewModel>()) favorites->fetchList();
            return;
        case Screen::ProxyList:
            if (auto* proxies = as<ProxyListViewModel>()) proxies->fetchList();
            return;
    }
}

bool ListScreenController::reloadFlag() const {
    const auto& states = GlobalAppStates::shared();
    switch (screen_) {
        case Screen::TodayList:
            return states.needRefreshTotay();
        case Screen::Favorite:
            return states.needRefreshFavorite();
        case Screen::ProxyList:
            // The proxy list has no global flag; appear() decides from its view model instead.
            return false;
    }
    return false;
}

void ListScreenController::clearReloadFlag() {
    auto& states = GlobalAppStates::shared();
    if (screen_ == Screen::TodayList) states.setNeedRefreshTotay(false);
    if (screen_ == Screen::Favorite) states.setNeedRefreshFavorite(false);
}

bool ListScreenController::appReady() {
    const auto& states = GlobalAppStates::shared();
    // Ready means the start has finished and did not end in an open error.
    return states.onAppReady() && !states.onOpenAppError();
}

}  // namespace zantaro::lists
