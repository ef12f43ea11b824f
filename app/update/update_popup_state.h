// Which update popup the window shows: the new-version dialog (optional or
// forced), the download progress popup, or the result card (up to date, or
// failed with Retry). It answers the application's notifications and the
// popups' actions; the window only binds to it. Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

namespace zantaro::update {

class UpdatePopupState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isShowUpdate READ isShowUpdate NOTIFY changed)
    Q_PROPERTY(bool isShowForceUpdate READ isShowForceUpdate NOTIFY changed)
    Q_PROPERTY(bool isShowUpdateProcess READ isShowUpdateProcess NOTIFY changed)
    Q_PROPERTY(bool isShowUpdateDone READ isShowUpdateDone NOTIFY changed)
    Q_PROPERTY(bool showDownloadFail READ showDownloadFail NOTIFY changed)

public:
    explicit UpdatePopupState(QObject* parent = nullptr);

    bool isShowUpdate() const { return isShowUpdate_; }
    bool isShowForceUpdate() const { return isShowForceUpdate_; }
    bool isShowUpdateProcess() const { return isShowUpdateProcess_; }
    bool isShowUpdateDone() const { return isShowUpdateDone_; }
    bool showDownloadFail() const { return showDownloadFail_; }

    // The dialog's close, skip and install-later (ignored while forced).
    Q_INVOKABLE void closeUpdate();
    // "Update Now" and Retry: the progress popup (each time with a new model).
    Q_INVOKABLE void updateNow();
    // The progress popup's outcomes.
    Q_INVOKABLE void downloadDone();
    Q_INVOKABLE void downloadFailed();
    Q_INVOKABLE void cancelDownload();
    // The result card's close, "Got it" and Cancel.
    Q_INVOKABLE void closeResult();
    // Shows the new-version dialog; the main window's model decides when
    // (an optional offer once a run, a forced one always, the header's
    // update entry on demand). An update under way is never interrupted.
    Q_INVOKABLE void showOffer(bool forced);

signals:
    void changed();

private:

    bool isShowUpdate_ = false;
    bool isShowForceUpdate_ = false;
    bool isShowUpdateProcess_ = false;
    bool isShowUpdateDone_ = false;
    bool showDownloadFail_ = false;
};

}  // namespace zantaro::update
