/*
 * Keeps the plan card's count of remaining IPs in step with the account data. The count is read
 * from the first stored plan, refreshed from the service on request, and set to zero on sign-out.
 * Events from the application's event hub drive the model. A user-info refresh ends the spinner
 * and shows the stored plans again. A binding of a proxy that is not in the Today list restarts a
 * one-second single-shot timer that asks for the user info again. Every change of state goes out
 * through the one `changed` signal.
 */
#include "home/plan_card_model.h"

#include "kit/base/assign_if_changed.h"
#include "kit/popups/app_alert_type.h"
#include "service/api_service_manager.h"
#include "service/reply_decoding.h"
#include "service/service_error.h"
#include "shell/base/app_events.h"
#include "shell/base/notification_names.h"
#include "shell/base/toash_message.h"
#include "shell/core_link/packet_payloads.h"
#include "shell/state/account_record_load.h"
#include "shell/state/app_data_manager.h"
#include "shell/state/global_app_states.h"

#include <QPointer>

#include <algorithm>

namespace zantaro::home {
namespace {

namespace names = shell::notification;

constexpr int kAfterBindingMs = 1000;

shell::AppDataManager& data() {
    return shell::AppDataManager::shared();
}

}  // namespace

PlanCardModel::PlanCardModel(QObject* parent) : QObject(parent) {
    // Single-shot, and start() restarts a running timer, so a burst of bindings ends in one
    // requestUserInfo call, 1000 ms after the last of them.
    afterBinding_.setSingleShot(true);
    afterBinding_.setInterval(kAfterBindingMs);
    connect(&afterBinding_, &QTimer::timeout, this, [] { data().requestUserInfo(); });

    auto& events = shell::AppEvents::shared();
    // Whether the number is known goes with the sign-in and the record.
    events.observe(QString::fromLatin1(names::onRefreshUserInfo), this, [this](const QVariantMap&) {
        // A reply the data manager took makes refresh's callback return before it clears
        // refreshing_, so this event is what ends the spinner on that path.
        refreshing_ = false;
        showStoredPlans();
        emit changed();
    });
    events.observe(QString::fromLatin1(names::onLogout), this, [this](const QVariantMap&) { onLogout(); });
    events.observe(QString::fromLatin1(names::onLogin), this, [this](const QVariantMap&) { emit changed(); });
    // countKnown and loadFailure read the record load, so its change is passed on as this model's
    // change.
    connect(&shell::AccountRecordLoad::shared(), &shell::AccountRecordLoad::changed, this, &PlanCardModel::changed);
    events.observe(QString::fromLatin1(names::portStateUpdate), this,
                   [this](const QVariantMap& info) { onPortStateUpdate(info); });
}

QUrl PlanCardModel::pricingUrl() {
    return QUrl(QStringLiteral("https://www.zantaro.com/pricing"));
}

// Signed out there is no account whose IPs could be counted.
bool PlanCardModel::countKnown() const {
    return data().accessToken() && data().userInfo.has_value();
}

QString PlanCardModel::loadFailure() const {
    return shell::AccountRecordLoad::shared().failure();
}

void PlanCardModel::showStoredPlans() {
    const auto& plans = data().listPlan;
    // Only the first plan counts, and a missing numberOfIps reads as 0: plans holding 5 and 9 IPs
    // show 5.
    const int count = plans.empty() ? 0 : static_cast<int>(plans.front().numberOfIps.value_or(0));
    if (kit::assignIfChanged(totalIPS_, count)) emit changed();
}

void PlanCardModel::appear() {
    auto& states = shell::GlobalAppStates::shared();
    showStoredPlans();
    const auto& plans = data().listPlan;
    // Falls back to 1 both when there is no plan and when the first plan has no id.
    states.setPlanSelectedId(plans.empty() ? 1 : plans.front().id.value_or(1));
}

void PlanCardModel::refresh() {
    if (!data().accessToken()) {
        if (kit::assignIfChanged(totalIPS_, 0)) emit changed();
        return;
    }
    // A second refresh while one is under way is dropped; the emit below lets the card show its
    // spinner.
    if (refreshing_) return;
    refreshing_ = true;
    emit changed();
    // The reply may come after the model is gone: the toast still shows, but the model's own
    // fields are left alone.
    QPointer<PlanCardModel> self(this);
    service::APIServiceManager::shared()
        .request(service::APIService::getUserInfo())
        .map(service::decodeWith(models::decodeAuthUser))
        .subscribe([self, askedIn = data().session()](service::Outcome<models::AuthUser> outcome) {
            // A stored reply posts "onRefreshUserInfo", which ends the spinner.
            if (data().applyUserInfo(outcome, askedIn)) return;
            // A failure the data manager did not take is shown as a toast; in every case that
            // reaches here, the spinner ends below.
            if (!outcome) {
                shell::showToast(
                    QStringLiteral("Could not refresh the remaining IPs: ") + service::userText(outcome.error()),
                    kit::AppAlertType::Error);
            }
            if (!self) return;
            self->refreshing_ = false;
            emit self->changed();
        });
}

void PlanCardModel::onPortStateUpdate(const QVariantMap& info) {
    const QVariant msg = info.value(QString::fromLatin1(names::key::msg));
    // Messages whose payload is not a port state update are ignored.
    if (msg.metaType() != QMetaType::fromType<models::PortStateUpdateObject>()) return;
    const auto update = msg.value<models::PortStateUpdateObject>();
    // A forward that did not bind took nothing from the plan.
    if (update.state != models::PortState::used) return;
    auto& today = data().listTodayProxyForward;
    // Ids match only when present on both sides.
    const auto sameProxy = [&](const models::ProxyModel& proxy) {
        // An empty update id never matches, not even a proxy whose id is also empty.
        return !update.proxyId.empty() && proxy.id == update.proxyId;
    };
    if (std::any_of(today.begin(), today.end(), sameProxy)) {
        // Removes every matching entry, so a second binding of the same proxy finds none and does
        // restart the timer.
        today.erase(std::remove_if(today.begin(), today.end(), sameProxy), today.end());
        return;
    }
    afterBinding_.start();
}

void PlanCardModel::onLogout() {
    // Zeroing the stored plans too makes a later showStoredPlans read 0. The emit is unconditional
    // because countKnown changes as well.
    for (auto& plan : data().listPlan) plan.numberOfIps = 0;
    totalIPS_ = 0;
    emit changed();
}

}  // namespace zantaro::home
