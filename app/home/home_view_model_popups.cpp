// The popup layer's actions that reach past the service: the busy-port
// confirmation, the environment check and leaving after a settings failure.
#include "home_view_model.h"

#include "popup_slots.h"

#include "app_alert_type.h"
#include "app_data_manager.h"
#include "core_call_queue.h"
#include "main_thread.h"
#include "settings_store.h"
#include "szantaro_core.h"
#include "szantaro_state.h"

#include <QCoreApplication>
#include <QPointer>

#include <memory>

namespace zantaro::home {
namespace {

// Time the port table waits after a kill, so the freed port reads free.
constexpr double kPortTableSettle = 0.5;

PopupFlags popupFlags(const HomeViewModel& m) {
    PopupFlags f;
    f.isShowLogin = m.isShowLogin;
    f.isShowForward = m.isShowForward;
    f.isShowPopupLogout = m.isShowPopupLogout;
    f.isShowRequireLogin = m.isShowRequireLogin;
    f.isShowHistoryApi = m.isShowHistoryApi;
    f.showPopupShareCode = m.showPopupShareCode;
    f.showEditNote = m.showEditNote;
    f.showConfirmAutoRefresh = m.showConfirmAutoRefresh;
    f.showConfirmLanFormat = m.showConfirmLanFormat;
    f.isShowUpdate = m.isShowUpdate;
    f.isShowUpdateProcess = m.isShowUpdateProcess;
    f.isShowUpdateDone = m.isShowUpdateDone;
    f.showDownloadFail = m.showDownloadFail;
    return f;
}

}  // namespace

QString HomeViewModel::accountSlot() const {
    return home::accountSlot(popupFlags(*this));
}

QString HomeViewModel::inputSlot() const {
    return home::inputSlot(popupFlags(*this));
}

QString HomeViewModel::updateSlot() const {
    return home::updateSlot(popupFlags(*this));
}

void HomeViewModel::offerToFreePort(qint64 port, const QString& requestId) {
    set(&HomeViewModel::portKillSelect, port);
    busyPort_->inspect(port, requestId);
    set(&HomeViewModel::showConfirmKillPort, true);
}

void HomeViewModel::confirmKillPort() {
    // Until the lookup has answered, the user has not seen whom "Yes" would
    // end: the card stays, and says it is still looking.
    if (busyPort_->working()) return;
    if (portKillSelect < 1 || !busyPort_->canEnd()) {
        set(&HomeViewModel::showConfirmKillPort, false);
        if (portKillSelect >= 1 && !busyPort_->holderText().isEmpty())
            presentToast(busyPort_->holderText(), static_cast<int>(kit::AppAlertType::Error));
        return;
    }
    busyPort_->confirm();
}

void HomeViewModel::onPortEnded(bool freed, const QString& message, qint64 port, const QString& requestId) {
    // A card opened since for another port stays open.
    if (showConfirmKillPort && portKillSelect == port) set(&HomeViewModel::showConfirmKillPort, false);
    presentToast(message, static_cast<int>(freed ? kit::AppAlertType::Success : kit::AppAlertType::Error));
    if (freed) {
        // The forward that asked for the port goes on once the table reads it free.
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
        shell::runOnMainThread([self, passed] {
            if (self && !passed) self->set(&HomeViewModel::checkAppAvailable, int(AppAvailableState::error));
        });
    });
}

void HomeViewModel::logout() {
    shell::AppDataManager::shared().logout();
}

void HomeViewModel::exitAfterSettingsFailure() {
    // As closing the window: the way out keeps every forward in the data
    // file (the application's quit runs the core's safe exit).
    QCoreApplication::quit();
}

}  // namespace zantaro::home
