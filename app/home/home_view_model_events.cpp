// How the main window answers the application's notifications: each one
// opens a popup, shows a toast or marks an update on the window's model.
#include "home/home_view_model.h"

#include "kit/base/variant_integer.h"
#include "shell/base/app_events.h"
#include "shell/base/notification_names.h"
#include "shell/base/toash_message.h"
#include "shell/settings/settings_keys.h"
#include "shell/state/global_app_states.h"

#include <optional>

namespace zantaro::home {
namespace {

namespace names = shell::notification;

// How long a refund's message stays on screen, in seconds.
constexpr double kRefundMessageLifetime = 4.0;

QString key(const char* name) {
    return QString::fromLatin1(name);
}

// An integer that can name a TCP port; anything else (text, fractions, 0,
// numbers past the last port) is no port.
std::optional<qint64> portNumber(const QVariant& value) {
    const std::optional<qint64> port = kit::integerIn(value);
    if (!port || !shell::settings::tcpPorts.contains(*port)) return std::nullopt;
    return port;
}

void offerUpdate(HomeViewModel& model) {
    model.set(&HomeViewModel::isShowUpdateRight, true, &HomeViewModel::updateBadgeChanged);
    auto& states = shell::GlobalAppStates::shared();
    if (!states.isShowPopupUpdate()) return;
    // An update under way is not interrupted by a newer offer.
    if (!model.isOpen(Popup::UpdateProgress)) model.setOpen(Popup::UpdateOffer, true);
    states.setIsShowPopupUpdate(false);
}

void offerForcedUpdate(HomeViewModel& model) {
    model.set(&HomeViewModel::isShowUpdateRight, true, &HomeViewModel::updateBadgeChanged);
    // Remembered also while a download runs: should that update fail or be
    // cancelled, the forced offer comes back (the update host shows it).
    model.setOpen(Popup::ForcedUpdate, true);
    if (model.isOpen(Popup::UpdateProgress)) return;
    model.setOpen(Popup::UpdateOffer, true);
}

void reloadProxyList(HomeViewModel& model) {
    // The list on screen reloads itself; one off screen reloads when it comes back.
    if (model.selectedItem() != HomeMenuItem::proxyList) model.viewModelProxyList()->setOnReloadList(true);
}

void toastAlert(HomeViewModel& model, const QVariantMap& info) {
    const QVariant msg = info.value(key(names::key::msg));
    if (msg.metaType() != QMetaType::fromType<shell::ToashMessage>()) return;
    const auto toast = msg.value<shell::ToashMessage>();
    model.presentToast(toast.message, static_cast<int>(toast.type), toast.subject);
}

void openNoteEditor(HomeViewModel& model, const QVariantMap& info) {
    const QVariant proxy = info.value(key(names::key::proxyModel));
    if (proxy.metaType() != QMetaType::fromType<models::ProxyModel>()) return;
    const auto record = proxy.value<models::ProxyModel>();
    model.proxySelect = record;
    model.set(&HomeViewModel::textNote, QString::fromStdString(record.note.value_or(std::string())),
              &HomeViewModel::popupTextsChanged);
    model.setOpen(Popup::Note, true);
}

void askToFreePort(HomeViewModel& model, const QVariantMap& info) {
    // Without a port there is nothing the confirmation could free.
    const auto port = portNumber(info.value(key(names::key::portKill)));
    if (!port) return;
    model.offerToFreePort(*port, info.value(key(names::key::requestId)).toString());
}

}  // namespace

void HomeViewModel::answerNotifications() {
    auto& events = shell::AppEvents::shared();
    auto on = [&](const char* name, auto handler) {
        events.observe(key(name), this, [this, handler](const QVariantMap& info) { handler(*this, info); });
    };
    auto onPlain = [&](const char* name, auto handler) {
        events.observe(key(name), this, [handler](const QVariantMap&) { handler(); });
    };

    onPlain(names::onUpdateListIp, [this] { loadIpFormats(); });
    on(names::needShowAlert, toastAlert);
    onPlain(names::needLogin, [this] { setOpen(Popup::RequireSignIn, true); });
    onPlain(names::onShowUpdate, [this] { offerUpdate(*this); });
    onPlain(names::isShowForceUpdate, [this] { offerForcedUpdate(*this); });
    onPlain(names::onShowUpdateDone, [this] { setOpen(Popup::UpdateDone, true); });
    onPlain(names::onRefreshProxy, [this] { reloadProxyList(*this); });
    auto refund = [](HomeViewModel& model, const QVariantMap& info) { model.showRefundMessage(info); };
    on(names::onRefundDone, refund);
    on(names::onRefundFail, refund);
    on(names::onShowEditNote, openNoteEditor);
    onPlain(names::onEnableAutoRefresh, [this] { setOpen(Popup::AutoRefresh, true); });
    on(names::onConfirmKillPort, askToFreePort);

    // Views enabled by the sign-in look again.
    onPlain(names::onLogin, [this] { signInMayHaveChanged(); });
    onPlain(names::onLogout, [this] { signInMayHaveChanged(); });
}

void HomeViewModel::showRefundMessage(const QVariantMap& info) {
    const QVariant message = info.value(key(names::key::message));
    if (message.typeId() == QMetaType::QString)
        set(&HomeViewModel::messageRefund, message.toString(), &HomeViewModel::refundChanged);
    set(&HomeViewModel::isShowLoadingRefund, true, &HomeViewModel::refundChanged);
    // Each message gets its full time: a newer one restarts the close.
    scheduler_.cancel(refundClose_);
    refundClose_ = scheduler_.schedule(this, kRefundMessageLifetime, [this] {
        refundClose_ = 0;
        set(&HomeViewModel::isShowLoadingRefund, false, &HomeViewModel::refundChanged);
        set(&HomeViewModel::messageRefund, QString(), &HomeViewModel::refundChanged);
    });
}

}  // namespace zantaro::home
