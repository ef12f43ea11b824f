// Which update popup the window shows: the new-version dialog (optional or
// forced), the download progress popup, or the result card (up to date, or
// failed with Retry). It answers the application's notifications and the
// popups' actions; the window only binds to it. Its flags live in one
// place: the main window's model when the window names it as `owner`, so the
// window's lock and these popups read the same flags; otherwise a set of
// the state's own. Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QString>

namespace zantaro::update {

// The flags' own home when no owner is named: the same properties, with
// the `changed` signal an owner has too.
class UpdateFlags : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isShowUpdate MEMBER isShowUpdate NOTIFY changed)
    Q_PROPERTY(bool isShowForceUpdate MEMBER isShowForceUpdate NOTIFY changed)
    Q_PROPERTY(bool isShowUpdateProcess MEMBER isShowUpdateProcess NOTIFY changed)
    Q_PROPERTY(bool isShowUpdateDone MEMBER isShowUpdateDone NOTIFY changed)
    Q_PROPERTY(bool showDownloadFail MEMBER showDownloadFail NOTIFY changed)

public:
    using QObject::QObject;

    bool isShowUpdate = false;
    bool isShowForceUpdate = false;
    bool isShowUpdateProcess = false;
    bool isShowUpdateDone = false;
    bool showDownloadFail = false;

signals:
    void changed();
};

class UpdatePopupState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Any object with those flags as writable properties and a `changed()`
    // signal; null: the state's own.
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

    bool isShowUpdate() const { return flag("isShowUpdate"); }
    bool isShowForceUpdate() const { return flag("isShowForceUpdate"); }
    bool isShowUpdateProcess() const { return flag("isShowUpdateProcess"); }
    bool isShowUpdateDone() const { return flag("isShowUpdateDone"); }
    bool showDownloadFail() const { return flag("showDownloadFail"); }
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
    // Shows the new-version dialog; the main window's model decides when
    // (an optional offer once a run, a forced one always, the header's
    // update entry on demand). An update under way is never interrupted: a
    // forced offer then waits, and shows should the update not end in an
    // install.
    Q_INVOKABLE void showOffer(bool forced);

signals:
    void changed();
    void ownerChanged();
    void failReasonChanged();

private:
    QObject* flags() const { return owner_ ? owner_.data() : &ownFlags_; }
    bool flag(const char* name) const;
    void setFlag(const char* name, bool on);
    void setFailReason(const QString& reason);

    mutable UpdateFlags ownFlags_;
    QPointer<QObject> owner_;
    QString failReason_;
};

}  // namespace zantaro::update
