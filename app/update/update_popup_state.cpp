/*
 * Decides which update card the window shows by opening and closing named cards in one flag
 * holder: the owner when one is named, else the state's own UpdateFlags. Every read and write goes
 * through Qt's meta-object calls by method name, so any object with isOpen and setOpen can hold
 * the cards. Each popup action opens the next card before it closes the current one. The "show
 * update done" notification opens the done card. QML learns of changes through `changed`, relayed
 * from whichever holder is current, and of the failure sentence through failReasonChanged.
 */
#include "update/update_popup_state.h"

#include "kit/base/assign_if_changed.h"
#include "shell/base/app_events.h"
#include "shell/base/notification_names.h"
#include "update/update_services.h"

namespace zantaro::update {

using shell::AppEvents;
namespace notification = shell::notification;

UpdatePopupState::UpdatePopupState(QObject* parent) : QObject(parent) {
    // The own set's signal stays connected for the object's whole life, even while an owner holds
    // the cards.
    connect(&ownFlags_, &UpdateFlags::popupsChanged, this, &UpdatePopupState::changed);
    AppEvents& events = AppEvents::shared();
    // The card goes to whichever holder is current when the notification arrives, not the one
    // current at construction.
    events.observe(QString::fromLatin1(notification::onShowUpdateDone), this,
                   [this](const QVariantMap&) { setFlag(update_cards::done, true); });
}

void UpdateFlags::setOpen(const QString& card, bool open) {
    // The change is worked out before the set is touched. Opening counts only when the card was
    // absent, and closing only when remove found it. So a second setOpen("UpdateDone", true) emits
    // nothing.
    const bool changed = open ? !open_.contains(card) : open_.remove(card);
    if (open) open_.insert(card);
    if (changed) emit popupsChanged();
}

void UpdatePopupState::setOwner(QObject* owner) {
    if (owner_ == owner) return;
    // Drops every connection from the old owner to this object, so the old owner's signals stop
    // reaching `changed`.
    if (owner_) disconnect(owner_, nullptr, this, nullptr);
    owner_ = owner;
    // The string-based SIGNAL form connects by name at run time, because the owner is any QObject.
    // An owner without popupsChanged() makes this connect fail, and Qt only warns.
    if (owner_) connect(owner_, SIGNAL(popupsChanged()), this, SIGNAL(changed()));
    emit ownerChanged();
    // Every flag now reads from another holder, so all bound properties are told to re-read.
    emit changed();
}

bool UpdatePopupState::flag(const char* card) const {
    bool open = false;
    // If the holder has no matching isOpen, the call fails, `open` keeps its false, and the card
    // reads as closed.
    QMetaObject::invokeMethod(flags(), "isOpen", Qt::DirectConnection, Q_RETURN_ARG(bool, open),
                              Q_ARG(QString, QString::fromLatin1(card)));
    return open;
}

void UpdatePopupState::setFlag(const char* card, bool on) {
    // Reading first means the holder's setOpen is only called for a real change.
    if (flag(card) == on) return;
    QMetaObject::invokeMethod(flags(), "setOpen", Qt::DirectConnection, Q_ARG(QString, QString::fromLatin1(card)),
                              Q_ARG(bool, on));
}

void UpdatePopupState::closeUpdate() {
    // A forced offer stays up while this copy can update. When cannotUpdateReason is non-empty,
    // even a forced offer closes, since no update could follow.
    if (isShowForceUpdate() && UpdateServices::shared().cannotUpdateReason().isEmpty()) return;
    setFlag(update_cards::offer, false);
}

// Each step sets what comes before it clears what goes, so the window is
// never seen with no update popup up in the middle of a step.
void UpdatePopupState::updateNow() {
    // Clears the last failure sentence first, so a Retry does not carry the old reason into the
    // next failure card.
    setFailReason({});
    setFlag(update_cards::progress, true);
    setFlag(update_cards::offer, false);
    setFlag(update_cards::failed, false);
    setFlag(update_cards::done, false);
}

void UpdatePopupState::downloadDone() {
    // Opened before progress closes, so some update card is up throughout.
    setFlag(update_cards::done, true);
    setFlag(update_cards::progress, false);
}

void UpdatePopupState::downloadFailed(const QString& reason) {
    // The road's reasons are phrases; the card shows a sentence.
    QString sentence = reason.trimmed();
    // Example: " signature mismatch " becomes "Signature mismatch.". An empty or all-blank reason
    // stays empty.
    if (!sentence.isEmpty()) {
        sentence[0] = sentence[0].toUpper();
        if (!sentence.endsWith(QLatin1Char('.'))) sentence += QLatin1Char('.');
    }
    setFailReason(sentence);
    // The sentence is set before the card opens, so the card never shows without its reason.
    setFlag(update_cards::failed, true);
    setFlag(update_cards::progress, false);
}

void UpdatePopupState::setFailReason(const QString& reason) {
    if (kit::assignIfChanged(failReason_, reason)) emit failReasonChanged();
}

void UpdatePopupState::cancelDownload() {
    // A forced update still has to happen: the offer comes back.
    setFlag(update_cards::offer, isShowForceUpdate());
    setFlag(update_cards::progress, false);
}

void UpdatePopupState::closeResult() {
    // Closing a failed forced update leads back to the offer.
    setFlag(update_cards::offer, isShowForceUpdate());
    setFlag(update_cards::done, false);
    setFlag(update_cards::failed, false);
}

}  // namespace zantaro::update
