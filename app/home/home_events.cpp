#include "home/home_events.h"

#include "home/home_view_model.h"

#include "shell/base/app_events.h"
#include "shell/base/notification_names.h"
#include "shell/base/toash_message.h"
#include "shell/settings/settings_keys.h"
#include "shell/state/global_app_states.h"

#include <optional>

namespace zantaro::home {
namespace {

namespace names = shell::notification;

QString key(const char* name) {
    return QString::fromLatin1(name);
}

// An integer that can name a TCP port; anything else (text, fractions, 0,
// numbers past the last port) is no port.
std::optional<qint64> portNumber(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
            break;
        default:
            return std::nullopt;
    }
    bool ok = false;
    const qint64 port = value.toLongLong(&ok);
    if (!ok || !shell::settings::tcpPorts.contains(port)) return std::nullopt;
    return port;
}

}  // namespace

HomeEvents::HomeEvents(HomeViewModel& model) : QObject(&model), model_(model) {
    auto& events = shell::AppEvents::shared();
    auto on = [&](const char* name, auto handler) {
        events.observe(key(name), this, [this, handler](const QVariantMap& info) { (this->*handler)(info); });
    };
    auto onPlain = [&](const char* name, auto handler) {
        events.observe(key(name), this, [handler](const QVariantMap&) { handler(); });
    };

    onPlain(names::onUpdateListIp, [this] { model_.loadIpFormats(); });
    on(names::needShowAlert, &HomeEvents::onShowAlert);
    onPlain(names::needLogin, [this] { model_.set(&HomeViewModel::isShowRequireLogin, true); });
    onPlain(names::onShowUpdate, [this] { onShowUpdate(); });
    onPlain(names::isShowForceUpdate, [this] { onForceUpdate(); });
    onPlain(names::onShowUpdateDone, [this] { model_.set(&HomeViewModel::isShowUpdateDone, true); });
    onPlain(names::onRefreshProxy, [this] { onRefreshProxy(); });
    on(names::onRefundDone, &HomeEvents::onRefund);
    on(names::onRefundFail, &HomeEvents::onRefund);
    on(names::onShowEditNote, &HomeEvents::onShowEditNote);
    onPlain(names::onEnableAutoRefresh, [this] { model_.set(&HomeViewModel::showConfirmAutoRefresh, true); });
    on(names::onConfirmKillPort, &HomeEvents::onConfirmKillPort);

    // Views enabled by the sign-in look again.
    onPlain(names::onLogin, [this] { model_.signInMayHaveChanged(); });
    onPlain(names::onLogout, [this] { model_.signInMayHaveChanged(); });
}

void HomeEvents::onShowAlert(const QVariantMap& info) {
    const QVariant msg = info.value(key(names::key::msg));
    if (msg.metaType() != QMetaType::fromType<shell::ToashMessage>()) return;
    const auto toast = msg.value<shell::ToashMessage>();
    model_.presentToast(toast.message, static_cast<int>(toast.type));
}

void HomeEvents::onShowUpdate() {
    model_.set(&HomeViewModel::isShowUpdateRight, true);
    auto& states = shell::GlobalAppStates::shared();
    if (!states.isShowPopupUpdate()) return;
    // An update under way is not interrupted by a newer offer.
    if (!model_.isShowUpdateProcess) model_.set(&HomeViewModel::isShowUpdate, true);
    states.setIsShowPopupUpdate(false);
}

void HomeEvents::onForceUpdate() {
    model_.set(&HomeViewModel::isShowUpdateRight, true);
    // Remembered also while a download runs: should that update fail or be
    // cancelled, the forced offer comes back (the update host shows it).
    model_.set(&HomeViewModel::isShowForceUpdate, true);
    if (model_.isShowUpdateProcess) return;
    model_.set(&HomeViewModel::isShowUpdate, true);
}

void HomeEvents::onRefreshProxy() {
    // The list on screen reloads itself; one off screen reloads when it comes back.
    if (model_.selectedItem != HomeMenuItem::proxyList) model_.viewModelProxyList()->setOnReloadList(true);
}

void HomeEvents::onRefund(const QVariantMap& info) {
    const QVariant message = info.value(key(names::key::message));
    if (message.typeId() == QMetaType::QString) model_.set(&HomeViewModel::messageRefund, message.toString());
    model_.set(&HomeViewModel::isShowLoadingRefund, true);
    // Each message gets its full time: a newer one restarts the close.
    auto& scheduler = model_.scheduler();
    scheduler.cancel(refundClose_);
    refundClose_ = scheduler.schedule(this, kRefundMessageLifetime, [this] {
        refundClose_ = 0;
        model_.set(&HomeViewModel::isShowLoadingRefund, false);
        model_.set(&HomeViewModel::messageRefund, QString());
    });
}

void HomeEvents::onShowEditNote(const QVariantMap& info) {
    const QVariant proxy = info.value(key(names::key::proxyModel));
    if (proxy.metaType() != QMetaType::fromType<models::ProxyModel>()) return;
    const auto record = proxy.value<models::ProxyModel>();
    model_.proxySelect = record;
    model_.set(&HomeViewModel::textNote, QString::fromStdString(record.note.value_or(std::string())));
    model_.set(&HomeViewModel::showEditNote, true);
}

void HomeEvents::onConfirmKillPort(const QVariantMap& info) {
    // Without a port there is nothing the confirmation could free.
    const auto port = portNumber(info.value(key(names::key::portKill)));
    if (!port) return;
    model_.offerToFreePort(*port, info.value(key(names::key::requestId)).toString());
}

}  // namespace zantaro::home
