// The popups of the main window: the user's hand on them applied through the
// rules of popup_moves.h, and the actions that reach past the service (the
// busy-port confirmation, the environment check, leaving after a settings
// failure).
#include "home/home_view_model.h"

#include "kit/popups/app_alert_type.h"
#include "shell/base/app_events.h"
#include "shell/base/main_thread.h"
#include "shell/base/notification_names.h"
#include "shell/core_link/core_call_queue.h"
#include "shell/core_link/szantaro_core.h"
#include "shell/settings/app_setting.h"
#include "shell/settings/settings_store.h"
#include "shell/state/app_data_manager.h"
#include "shell/state/global_app_states.h"
#include "shell/state/szantaro_state.h"

#include <QCoreApplication>
#include <QPointer>

#include <memory>

namespace zantaro::home {
namespace {

// Time the port table waits after a kill, so the freed port reads free.
constexpr double kPortTableSettle = 0.5;

}  // namespace

PopupFlags HomeViewModel::popupFlags() const {
    PopupFlags flags = popups_;
    const auto& states = shell::GlobalAppStates::shared();
    flags.setOpen(Popup::SettingsFailure, states.onOpenAppError() && !states.onAppReady());
    flags.isShowLoading = states.isShowLoading();
    return flags;
}

void HomeViewModel::applyPopupFlags(const PopupFlags& next) {
    const PopupFlags now = popupFlags();
    auto& states = shell::GlobalAppStates::shared();
    // What opens first ...
    PopupFlags opened = popups_;
    for (const PopupCard& row : kPopupCards) {
        if (next.isOpen(row.card)) opened.setOpen(row.card, true);
    }
    opened.environmentPassed = next.environmentPassed;
    const bool failureOpens = next.isOpen(Popup::SettingsFailure) && !now.isOpen(Popup::SettingsFailure);
    const bool failureCloses = !next.isOpen(Popup::SettingsFailure) && now.isOpen(Popup::SettingsFailure);
    if (failureOpens) {
        states.setOnOpenAppError(true);
        states.setOnAppReady(false);
    }
    if (next.isShowLoading && !now.isShowLoading) states.setIsShowLoading(true);
    if (kit::assignIfChanged(popups_, opened)) emit popupsChanged();
    // ... then what closes.
    PopupFlags closed = next;
    closed.setOpen(Popup::SettingsFailure, false);
    closed.isShowLoading = false;
    if (kit::assignIfChanged(popups_, closed)) emit popupsChanged();
    if (failureCloses) {
        states.setOnOpenAppError(false);
        states.setOnAppReady(false);
    }
    if (!next.isShowLoading && now.isShowLoading) states.setIsShowLoading(false);
}

void HomeViewModel::setOpen(Popup card, bool open) {
    PopupFlags next = popupFlags();
    next.setOpen(card, open);
    applyPopupFlags(next);
}

QString HomeViewModel::environmentProblem() const {
    if (!rangeRefusal_.isEmpty()) return rangeRefusal_;
    return QStringLiteral(
        "None of the local ports of your port range could be opened. Close the programs using them or choose "
        "another port range in Settings.");
}

int HomeViewModel::checkAppAvailable() const {
    if (!popups_.isOpen(Popup::Environment)) return AppAvailableState::none;
    return popups_.environmentPassed ? AppAvailableState::success : AppAvailableState::error;
}

void HomeViewModel::setCheckAppAvailable(int found) {
    PopupFlags next = popupFlags();
    next.setOpen(Popup::Environment, found == AppAvailableState::error || found == AppAvailableState::success);
    next.environmentPassed = found == AppAvailableState::success;
    applyPopupFlags(next);
}

void HomeViewModel::onPopupEvent(PopupAction action, int card) {
    const PopupMove move = nextPopups(popupFlags(), {action, cardOf(card)});
    applyPopupFlags(move.next);
    carryOut(move.effect);
}

void HomeViewModel::openPopup(int card) {
    onPopupEvent(PopupAction::Open, card);
}

void HomeViewModel::closePopup(int card) {
    onPopupEvent(PopupAction::Close, card);
}

void HomeViewModel::confirmPopup(int card) {
    onPopupEvent(PopupAction::Confirm, card);
}

void HomeViewModel::tapBesidePopup(int card) {
    onPopupEvent(PopupAction::TapBeside, card);
}

void HomeViewModel::escapePopup() {
    onPopupEvent(PopupAction::Escape, frontPopup());
}

int HomeViewModel::frontPopup() const {
    return static_cast<int>(frontCard(popupFlags()));
}

void HomeViewModel::carryOut(PopupEffect effect) {
    auto post = [](const char* name) { shell::AppEvents::shared().post(QString::fromLatin1(name)); };
    switch (effect) {
        case PopupEffect::None:
            return;
        case PopupEffect::SignOut:
            // Every forward and the local API stop.
            return shell::AppDataManager::shared().logout();
        case PopupEffect::RetryStartUp:
            return post(shell::notification::onRefreshPlanError);
        case PopupEffect::Quit:
            return exitAfterSettingsFailure();
        case PopupEffect::ApplyShareCode:
            return applyShareCode();
        case PopupEffect::SaveNote:
            return updateNote();
        case PopupEffect::EnableAutoRefresh:
            // The settings screen's model turns it on.
            return post(shell::notification::enableAutoRefresh);
        case PopupEffect::SaveLanFormat:
            return saveLanFormat();
        case PopupEffect::DropLanFormat:
            return dropLanFormat();
        case PopupEffect::EndPortHolder:
            return confirmKillPort();
    }
}

bool HomeViewModel::isShowAnyPopup() const {
    return anyShown(popupFlags());
}

Popup HomeViewModel::accountSlot() const {
    return home::accountSlot(popupFlags());
}

Popup HomeViewModel::inputSlot() const {
    return home::inputSlot(popupFlags());
}

Popup HomeViewModel::updateSlot() const {
    return home::updateSlot(popupFlags());
}

bool HomeViewModel::settingsFailureShown() const {
    return home::settingsFailureShown(popupFlags());
}

bool HomeViewModel::busyPortShown() const {
    return isShown(popupFlags(), Popup::BusyPort);
}

void HomeViewModel::offerToFreePort(qint64 port, const QString& requestId) {
    portKillSelect = port;
    busyPort_->inspect(port, requestId);
    setOpen(Popup::BusyPort, true);
}

void HomeViewModel::confirmKillPort() {
    // Until the lookup has answered, the user has not seen whom "Yes" would
    // end: the card stays, and says it is still looking.
    if (busyPort_->working()) return;
    auto& table = shell::SZantaroState::shared();
    const QString requestId = busyPort_->requestId();
    switch (portKillSelect < 1 ? BusyPortModel::Offer::nothing : busyPort_->offer()) {
        case BusyPortModel::Offer::endProgram:
            if (busyPort_->canEnd()) busyPort_->confirm();  // else: its ending is under way
            return;
        case BusyPortModel::Offer::waitForPort:
        case BusyPortModel::Offer::waitForHolder:
        case BusyPortModel::Offer::waitForAddress:
            // The port is looked at again at once; the forward goes on now or
            // once the port is free.
            setOpen(Popup::BusyPort, false);
            table.announcePortFreed(portKillSelect, requestId);
            return;
        case BusyPortModel::Offer::replaceWaiting:
            setOpen(Popup::BusyPort, false);
            table.replaceWaitingForward(portKillSelect, requestId);
            return;
        case BusyPortModel::Offer::nothing:
            break;
    }
    setOpen(Popup::BusyPort, false);
    if (portKillSelect >= 1 && !busyPort_->holderText().isEmpty())
        presentToast(busyPort_->holderText(), static_cast<int>(kit::AppAlertType::Error));
}

void HomeViewModel::onPortEnded(bool freed, const QString& message, qint64 port, const QString& requestId,
                                bool programGone) {
    // A card opened since for another port stays open.
    if (isOpen(Popup::BusyPort) && portKillSelect == port) setOpen(Popup::BusyPort, false);
    presentToast(message, static_cast<int>(freed ? kit::AppAlertType::Success : kit::AppAlertType::Error));
    if (programGone) {
        // The forward that asked for the port goes on once the table reads
        // it free: now, or when whatever still holds it lets go.
        shell::SZantaroState::shared().announcePortFreed(port, requestId);
    } else {
        scheduler_.schedule(this, kPortTableSettle, [] { shell::SZantaroState::shared().checkPorts(); });
    }
}

void HomeViewModel::checkEnvironment() {
    if (environmentChecked_) return;
    environmentChecked_ = true;
    auto& table = shell::SZantaroState::shared();
    // A signed-in start restores the saved forwards first: the check waits
    // for them, or it would race them for their ports.
    if (isSignedIn() && !table.hasRestored()) {
        auto once = std::make_shared<QMetaObject::Connection>();
        *once = connect(&table, &shell::SZantaroState::restored, this, [this, once] {
            disconnect(*once);
            runEnvironmentCheck();
        });
        return;
    }
    runEnvironmentCheck();
}

void HomeViewModel::runEnvironmentCheck() {
    QPointer<HomeViewModel> self(this);
    // In the core's order: behind the start-up's hand-over of the port range.
    shell::runInCoreOrder([self] {
        auto& core = shell::SZantaroCore::shared();
        bool passed = core.testEnv();
        // A port that carries one of our forwards is one the environment runs
        // proxies on.
        const qint64 start = shell::settings::read(shell::settings::startPort);
        const qint64 count = shell::settings::read(shell::settings::limitPort);
        for (qint64 port = start; !passed && port < start + count; ++port) passed = core.isInstanceRunning(port);
        // A range the core refused as a whole, or an address the machine
        // has no more, is no matter of programs holding its ports: the card
        // says why, and what to do instead.
        QString refusal = shell::SZantaroState::shared().rangeRefusal();
        if (const QString missing = formatAddressMissing(shell::AppSetting::shared().ipFormat());
            refusal.isEmpty() && !missing.isEmpty()) {
            refusal = QStringLiteral(
                          "None of the local ports of your port range could be opened: %1. Choose "
                          "another address in the header.")
                          .arg(missing);
        }
        shell::runOnMainThread([self, passed, refusal] {
            if (!self || passed) return;
            self->rangeRefusal_ = refusal;
            self->setCheckAppAvailable(AppAvailableState::error);
        });
    });
}

void HomeViewModel::exitAfterSettingsFailure() {
    // As closing the window: the way out keeps every forward in the data
    // file (the application's quit runs the core's safe exit).
    QCoreApplication::quit();
}

}  // namespace zantaro::home
