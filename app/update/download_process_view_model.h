// The download progress popup's model and the conductor of an update: it
// makes sure the updater is ready, downloads and unpacks the offered archive
// while a watchdog looks for a stalled transfer, has the bundle verified,
// hands it to the updater and quits when the updater asks. Every failure ends
// in one "downloadFail" notification that carries its reason; Cancel ends
// quietly. Main thread.
#pragma once

#include "update/files_downloader.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QTimer>

namespace zantaro::update {

class DownloadProcessViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString stateString READ stateString NOTIFY stateStringChanged)
    Q_PROPERTY(int percent READ percent NOTIFY percentChanged)
    Q_PROPERTY(bool indeterminate READ indeterminate NOTIFY indeterminateChanged)
    Q_PROPERTY(bool isDisableCancel READ isDisableCancel NOTIFY isDisableCancelChanged)
    Q_PROPERTY(QString titleText READ titleText NOTIFY nextVersionChanged)
    Q_PROPERTY(QString descText READ descText CONSTANT)
    Q_PROPERTY(QString cancelText READ cancelText CONSTANT)
    // Why the last attempt failed, in words the failure card shows.
    Q_PROPERTY(QString failReason READ failReason NOTIFY failReasonChanged)

public:
    explicit DownloadProcessViewModel(QObject* parent = nullptr);
    ~DownloadProcessViewModel() override;

    QString stateString() const { return stateString_; }
    int percent() const { return percent_; }
    bool indeterminate() const { return indeterminate_; }
    bool isDisableCancel() const { return isDisableCancel_; }
    bool installing() const { return installing_; }
    bool isCancel() const { return isCancel_; }
    QString nextVersion() const { return nextVersion_; }
    QString urlDownload() const { return urlDownload_; }
    QString titleText() const;
    QString descText() const;
    QString cancelText() const;
    QString failReason() const { return failReason_; }

    // Takes the offered version and, unless an update is under way, starts one.
    Q_INVOKABLE void start();
    // The popup's Cancel: ignored once the bundle is delivered; otherwise the
    // transfer stops and nothing is installed. Not a failure.
    Q_INVOKABLE void cancel();
    // The popup left the screen.
    Q_INVOKABLE void stopWatchdog();

signals:
    void stateStringChanged();
    void percentChanged();
    void indeterminateChanged();
    void isDisableCancelChanged();
    void nextVersionChanged();
    void failReasonChanged();

private:
    void startDownload(const QString& updaterError);
    void onProgress(qint64 written, qint64 total);
    void onUnpacking();
    void onDownloadFinished(const QString& bundleFolder);
    void onUnzipFailed(const QString& reason);
    void onTimeoutProcess();
    void failDownload(const QString& reason);
    void armWatchdog();

    void setStateString(const QString& text);
    void setPercent(int percent);
    void setIndeterminate(bool on);
    void setInstalling(bool on);
    void markCancelled();

    FilesDownloader downloader_;
    QTimer timmerProcess_;
    QString stateString_;
    int percent_ = 0;
    bool indeterminate_ = false;
    bool isDisableCancel_ = false;
    QString nextVersion_;
    QString urlDownload_;
    QString versionCode_;
    QString failReason_;
    bool isCancel_ = false;
    bool installing_ = false;
    double startTime_ = 0;
    int amountOfChunks_ = 0;
};

}  // namespace zantaro::update
