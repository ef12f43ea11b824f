#include "update_popup_state.h"

#include "app_events.h"
#include "notification_names.h"

namespace zantaro::update {

using shell::AppEvents;
namespace notification = shell::notification;

UpdatePopupState::UpdatePopupState(QObject* parent) : QObject(parent) {
    AppEvents& events = AppEvents::shared();
    events.observe(QString::fromLatin1(notification::onShowUpdateDone), this, [this](const QVariantMap&) {
        isShowUpdateDone_ = true;
        emit changed();
    });
}

void UpdatePopupState::showOffer(bool forced) {
    // An update already under way is not interrupted by a newer offer.
    if (isShowUpdateProcess_) return;
    isShowUpdate_ = true;
    isShowForceUpdate_ = isShowForceUpdate_ || forced;
    emit changed();
}

void UpdatePopupState::closeUpdate() {
    if (isShowForceUpdate_) return;
    isShowUpdate_ = false;
    emit changed();
}

void UpdatePopupState::updateNow() {
    isShowUpdate_ = false;
    showDownloadFail_ = false;
    isShowUpdateDone_ = false;
    isShowUpdateProcess_ = true;
    emit changed();
}

void UpdatePopupState::downloadDone() {
    isShowUpdateProcess_ = false;
    isShowUpdateDone_ = true;
    emit changed();
}

void UpdatePopupState::downloadFailed() {
    isShowUpdateProcess_ = false;
    showDownloadFail_ = true;
    emit changed();
}

void UpdatePopupState::cancelDownload() {
    isShowUpdateProcess_ = false;
    // A forced update still has to happen: the offer comes back.
    isShowUpdate_ = isShowForceUpdate_;
    emit changed();
}

void UpdatePopupState::closeResult() {
    isShowUpdateDone_ = false;
    showDownloadFail_ = false;
    // Closing a failed forced update leads back to the offer.
    isShowUpdate_ = isShowForceUpdate_;
    emit changed();
}

}  // namespace zantaro::update
