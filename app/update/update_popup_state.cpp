#include "update/update_popup_state.h"

#include "kit/base/assign_if_changed.h"
#include "shell/base/app_events.h"
#include "shell/base/notification_names.h"
#include "update/update_services.h"

namespace zantaro::update {

using shell::AppEvents;
namespace notification = shell::notification;

UpdatePopupState::UpdatePopupState(QObject* parent) : QObject(parent) {
    connect(&ownFlags_, &UpdateFlags::changed, this, &UpdatePopupState::changed);
    AppEvents& events = AppEvents::shared();
    events.observe(QString::fromLatin1(notification::onShowUpdateDone), this,
                   [this](const QVariantMap&) { setFlag("isShowUpdateDone", true); });
}

void UpdatePopupState::setOwner(QObject* owner) {
    if (owner_ == owner) return;
    if (owner_) disconnect(owner_, nullptr, this, nullptr);
    owner_ = owner;
    if (owner_) connect(owner_, SIGNAL(changed()), this, SIGNAL(changed()));
    emit ownerChanged();
    emit changed();
}

bool UpdatePopupState::flag(const char* name) const {
    return flags()->property(name).toBool();
}

void UpdatePopupState::setFlag(const char* name, bool on) {
    if (flag(name) != on) flags()->setProperty(name, on);
}

void UpdatePopupState::showOffer(bool forced) {
    setFlag("isShowForceUpdate", isShowForceUpdate() || forced);
    // An update already under way is not interrupted by a newer offer; a
    // forced one is remembered and comes back if that update fails or is
    // cancelled.
    if (isShowUpdateProcess()) return;
    setFlag("isShowUpdate", true);
}

void UpdatePopupState::closeUpdate() {
    if (isShowForceUpdate() && UpdateServices::shared().cannotUpdateReason().isEmpty()) return;
    setFlag("isShowUpdate", false);
}

// Each step sets what comes before it clears what goes, so the window is
// never seen with no update popup up in the middle of a step.
void UpdatePopupState::updateNow() {
    setFailReason({});
    setFlag("isShowUpdateProcess", true);
    setFlag("isShowUpdate", false);
    setFlag("showDownloadFail", false);
    setFlag("isShowUpdateDone", false);
}

void UpdatePopupState::downloadDone() {
    setFlag("isShowUpdateDone", true);
    setFlag("isShowUpdateProcess", false);
}

void UpdatePopupState::downloadFailed(const QString& reason) {
    // The road's reasons are phrases; the card shows a sentence.
    QString sentence = reason.trimmed();
    if (!sentence.isEmpty()) {
        sentence[0] = sentence[0].toUpper();
        if (!sentence.endsWith(QLatin1Char('.'))) sentence += QLatin1Char('.');
    }
    setFailReason(sentence);
    setFlag("showDownloadFail", true);
    setFlag("isShowUpdateProcess", false);
}

void UpdatePopupState::setFailReason(const QString& reason) {
    if (kit::assignIfChanged(failReason_, reason)) emit failReasonChanged();
}

void UpdatePopupState::cancelDownload() {
    // A forced update still has to happen: the offer comes back.
    setFlag("isShowUpdate", isShowForceUpdate());
    setFlag("isShowUpdateProcess", false);
}

void UpdatePopupState::closeResult() {
    // Closing a failed forced update leads back to the offer.
    setFlag("isShowUpdate", isShowForceUpdate());
    setFlag("isShowUpdateDone", false);
    setFlag("showDownloadFail", false);
}

}  // namespace zantaro::update
