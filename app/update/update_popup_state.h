// Which update popup the window shows: the new-version dialog (optional or
// forced), the download progress popup, or the result card (up to date, or
// failed with Retry). It answers the application's notifications and the
// popups' actions; the window only binds to it. The popups' state lives in
// one place: the main window's model when the window names it as `owner`,
// so the window's lock and these popups read the same state; otherwise a set
// of the state's own. Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

namespace zantaro::update {

// The update road's cards, named as the main window names them (its
// `HomePopup`): the offer, the download, the downloaded card, the failure,
// and the mark a forced offer leaves.
namespace update_cards {
inline constexpr const char* offer = "UpdateOffer";
inline constexpr const char* progress = "UpdateProgress";
inline constexpr const char* done = "UpdateDone";
inline constexpr const char* failed = "DownloadFailed";
inline constexpr const char* forced = "ForcedUpdate";
}  // namespace update_cards

// The cards' own home when no owner is named: what an owner offers, the two
// calls and the signal.
class UpdateFlags : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    Q_INVOKABLE bool isOpen(const QString& card) const { return open_.contains(card); }
    Q_INVOKABLE void setOpen(const QString& card, bool open);

signals:
    void popupsChanged();

private:
    QSet<QString> open_;
};

class UpdatePopupState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Any object with `Q_INVOKABLE bool isOpen(QString card)`,
    // `Q_INVOKABLE void setOpen(QString card, bool open)` and a
    // `popupsChanged()` signal, the cards named as in update_cards; null:
    // the state's own.
    Q_PROPERTY(QObject* owner READ owner WRITE setOwner NOTIFY ownerChanged)
    Q_PROPERTY(bool isShowUpdate READ isShowUpdate NOTIFY changed)
    Q_PROPERTY(bool isShowForceUpdate READ isShowForceUpdate NOTIFY changed)
    Q_PROPERTY(bool isShowUpdateProcess READ isShowUpdateProcess NOTIFY changed)
    Q_PROPERTY(bool isShowUpdateDone READ isShowUpdateDone NOTIFY changed)
    Q_PROPERTY(bool showDownloadFail READ showDownloadFail NOTIFY changed)
    // Why the attempt the failure card reports failed, as one sentence; empty
    // when nothing said.
    Q_PROPERTY(QString failReason READ failReason NOTIFY failReasonChanged)

public:
    explicit UpdatePopupState(QObject* parent = nullptr);

    QObject* owner() const { return owner_; }
    void setOwner(QObject* owner);

    bool isShowUpdate() const { return flag(update_cards::offer); }
    bool isShowForceUpdate() const { return flag(update_cards::forced); }
    bool isShowUpdateProcess() const { return flag(update_cards::progress); }
    bool isShowUpdateDone() const { return flag(update_cards::done); }
    bool showDownloadFail() const { return flag(update_cards::failed); }
    QString failReason() const { return failReason_; }

    // The dialog's close, skip and install-later (ignored while forced,
    // unless this copy cannot update itself: then nothing could be done).
    Q_INVOKABLE void closeUpdate();
    // "Update Now" and Retry: the progress popup (each time with a new model).
    Q_INVOKABLE void updateNow();
    // The progress popup's outcomes.
    Q_INVOKABLE void downloadDone();
    Q_INVOKABLE void downloadFailed(const QString& reason = {});
    Q_INVOKABLE void cancelDownload();
    // The result card's close, "Got it" and Cancel.
    Q_INVOKABLE void closeResult();
signals:
    void changed();
    void ownerChanged();
    void failReasonChanged();

private:
    QObject* flags() const { return owner_ ? owner_.data() : &ownFlags_; }
    bool flag(const char* card) const;
    void setFlag(const char* card, bool on);
    void setFailReason(const QString& reason);

    mutable UpdateFlags ownFlags_;
    QPointer<QObject> owner_;
    QString failReason_;
};

}  // namespace zantaro::update
