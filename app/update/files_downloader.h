// Downloads an update archive into a private temporary folder, then unpacks
// it off the interface thread (safe_unzip.h) and runs the bundle check it was
// given (the signature check) on the same worker. Every outcome arrives as
// one signal on the interface thread: progress while the bytes come, then
// unpacking followed by downloadFinished or unzipFailed, or downloadFailed
// for a transfer that failed (an error, a status other than 2xx, a reset, a
// refused address). cancel() stops a transfer without any further signal.
#pragma once

#include "update/safe_unzip.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>
#include <memory>

class QNetworkReply;

namespace zantaro::update {

class FilesDownloader : public QObject {
    Q_OBJECT

public:
    // Runs on a worker with the unpacked bundle's folder; returns "" to accept
    // it, else why not. It must not touch interface objects.
    using BundleCheck = std::function<QString(const QString& bundleFolder)>;

    explicit FilesDownloader(QObject* parent = nullptr);
    ~FilesDownloader() override;

    // Starts a download unless one is already under way (then false, and the
    // running one carries on). A refused address fails through downloadFailed.
    bool startDownload(const QUrl& url);
    void cancel();
    bool busy() const { return busy_; }

    void setUnzipLimits(const UnzipLimits& limits) { limits_ = limits; }
    void setBundleCheck(BundleCheck check) { check_ = std::move(check); }
    // Removes the download's folder with the unpacked bundle, once the
    // updater has taken its own copy.
    void removeUnpackedBundle();

signals:
    // `total` is below 1 when the server announced no length.
    void progress(qint64 written, qint64 total);
    void unpacking();
    void downloadFinished(const QString& bundleFolder);
    void unzipFailed(const QString& reason);
    void downloadFailed(const QString& reason);

private:
    void onReadyRead();
    void onFinished();
    bool statusAcceptable();
    void failTransfer(const QString& reason);
    void startUnpack();
    void dropReply();
    void endWork();

    QNetworkAccessManager manager_;
    QPointer<QNetworkReply> reply_;
    std::unique_ptr<QTemporaryDir> folder_;
    QFile archive_;
    UnzipLimits limits_;
    BundleCheck check_;
    bool busy_ = false;
    qint64 reported_ = 0;  // bytes written so far, named by the last progress report
    quint64 generation_ = 0;  // a cancelled download's late unpack result is dropped
};

}  // namespace zantaro::update
