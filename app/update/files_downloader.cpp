/*
 * Runs one download at a time. startDownload creates a temporary folder and file, each readyRead
 * writes a chunk and reports progress, and finished flushes and closes the file. startUnpack then
 * unzips, finds the bundle and runs the check on a worker. busy_ blocks overlapping downloads and
 * endWork clears it on every outcome. Each start and each cancel increases generation_, so a
 * worker result that arrives late is dropped. folder_ owns all of a download's files.
 */
#include "update/files_downloader.h"

#include "threads/executors.h"
#include "update/download_url.h"

#include <QCoreApplication>
#include <QDir>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUuid>

namespace zantaro::update {

namespace {

constexpr auto ArchiveName = "update.zip";

}  // namespace

FilesDownloader::FilesDownloader(QObject* parent) : QObject(parent) {
    // Like the core's client: never through a system proxy.
    manager_.setProxy(QNetworkProxy::NoProxy);
}

FilesDownloader::~FilesDownloader() {
    if (reply_) dropReply();
}

bool FilesDownloader::startDownload(const QUrl& url) {
    // A second call while a download runs returns false and leaves the running download's state
    // alone.
    if (busy_) return false;
    busy_ = true;
    ++generation_;
    if (!isAllowedDownloadUrl(url)) {
        const QString reason = url.isEmpty() ? QStringLiteral("no download address")
                                             : QStringLiteral("the download address is not https: ") + url.toString();
        // Queued so that downloadFailed arrives after startDownload has returned true, as every
        // other outcome does.
        QMetaObject::invokeMethod(this, [this, reason] { failTransfer(reason); }, Qt::QueuedConnection);
        return true;
    }
    // QTemporaryDir replaces XXXXXX with a unique suffix, and the folder and its contents go when
    // folder_ is reset.
    folder_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/zantaro-update-XXXXXX"));
    archive_.setFileName(folder_->filePath(QString::fromLatin1(ArchiveName)));
    // NewOnly refuses to write into a file that already exists.
    if (!folder_->isValid() || !archive_.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        QMetaObject::invokeMethod(
            this, [this] { failTransfer(QStringLiteral("no temporary file for the download")); },
            Qt::QueuedConnection);
        return true;
    }

    QNetworkRequest request(url);
    // Each hop must pass the same rule as the first address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    // AlwaysNetwork skips any cache, so the bytes come from the server.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    reply_ = manager_.get(request);
    connect(reply_, &QNetworkReply::readyRead, this, &FilesDownloader::onReadyRead);
    connect(reply_, &QNetworkReply::finished, this, &FilesDownloader::onFinished);
    connect(reply_, &QNetworkReply::redirected, this, [this](const QUrl& next) {
        if (isAllowedDownloadUrl(next)) {
            emit reply_->redirectAllowed();
        } else {
            failTransfer(QStringLiteral("the download was redirected to a refused address: ") + next.toString());
        }
    });
    reported_ = 0;
    // Progress is reported from the bytes as they are written: Qt's own
    // progress signal is throttled, and a burst followed by a stall would
    // leave its last report unsent.
    return true;
}

bool FilesDownloader::statusAcceptable() {
    const QVariant status = reply_ ? reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute) : QVariant();
    if (!status.isValid()) return true;  // not known yet
    const int code = status.toInt();
    if (code >= 200 && code < 300) return true;
    // A 3xx with a target is the redirect hop waiting on the handler above. Any other status
    // fails, including a 3xx without a target.
    if (code >= 300 && code < 400 && reply_->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid()) {
        return true;  // the redirect's own body is not the archive
    }
    failTransfer(QStringLiteral("the server answered the download with status %1").arg(code));
    return false;
}

void FilesDownloader::onReadyRead() {
    if (!reply_ || !statusAcceptable()) return;
    const QByteArray chunk = reply_->readAll();
    // A short write fails the transfer. An empty chunk writes nothing and then returns without a
    // report.
    if (archive_.write(chunk) != chunk.size()) {
        failTransfer(QStringLiteral("the download cannot be written: ") + archive_.errorString());
        return;
    }
    if (chunk.isEmpty()) return;
    // Running total sent as `written`. For example, chunks of 4096 and 2048 bytes report 4096,
    // then 6144.
    reported_ += chunk.size();
    // A body without a length has no total: the server never announced one.
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    // A missing Content-Length gives -1, which describeProgress shows as indeterminate.
    emit progress(reported_, length.isValid() ? length.toLongLong() : -1);
}

void FilesDownloader::onFinished() {
    if (!reply_) return;
    // Kept in a local because failTransfer or the final onReadyRead can clear reply_.
    QNetworkReply* reply = reply_;
    if (reply->error() != QNetworkReply::NoError) {
        failTransfer(QStringLiteral("the download failed: ") + reply->errorString());
        return;
    }
    if (!statusAcceptable()) return;
    // Writes any bytes still buffered. If that write failed, reply_ is already cleared and the
    // next line stops.
    onReadyRead();
    if (!reply_) return;
    reply_ = nullptr;
    reply->deleteLater();
    if (!archive_.flush()) {
        failTransfer(QStringLiteral("the download cannot be written: ") + archive_.errorString());
        return;
    }
    archive_.close();
    startUnpack();
}

void FilesDownloader::startUnpack() {
    emit unpacking();
    const std::filesystem::path archive = archive_.fileName().toStdString();
    // The unpack folder sits inside folder_, so it is removed along with it.
    const std::filesystem::path target =
        folder_->filePath(QStringLiteral("tmp_zantaro_") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
            .toStdString();
    QPointer<FilesDownloader> self(this);
    const quint64 generation = generation_;
    // limits and check are copied into the job, so a later setUnzipLimits or setBundleCheck does
    // not affect this run.
    executors::shortJobs().start([self, generation, archive, target, limits = limits_, check = check_] {
        QString failure = QString::fromStdString(unzipArchive(archive, target, limits));
        QString bundle;
        if (failure.isEmpty()) {
            bundle = QString::fromStdString(firstAppBundle(target).string());
            if (bundle.isEmpty()) failure = QStringLiteral("the archive holds no application folder");
        }
        // The check runs only after a successful unpack that found a bundle.
        if (failure.isEmpty() && check) failure = check(bundle);
        if (!failure.isEmpty()) {
            // A refused unpack is removed at once. An accepted one stays until folder_ is reset.
            std::error_code ignored;
            std::filesystem::remove_all(target, ignored);
        }
        QMetaObject::invokeMethod(
            qApp,
            [self, generation, failure, bundle] {
                // A result from a cancelled or superseded download is dropped here and leaves
                // busy_ alone.
                if (!self || self->generation_ != generation) return;
                self->endWork();
                if (failure.isEmpty()) {
                    emit self->downloadFinished(bundle);
                } else {
                    emit self->unzipFailed(failure);
                }
            },
            Qt::QueuedConnection);
    });
}

// Removes the reply, the file and the whole folder, clears busy_, then emits one downloadFailed.
void FilesDownloader::failTransfer(const QString& reason) {
    if (reply_) dropReply();
    archive_.close();
    folder_.reset();
    endWork();
    emit downloadFailed(reason);
}

// Unlike failTransfer, keeps folder_ and emits nothing. The increased generation silences a
// running unpack.
void FilesDownloader::cancel() {
    if (!busy_) return;
    ++generation_;
    if (reply_) dropReply();
    archive_.close();
    endWork();
}

void FilesDownloader::dropReply() {
    // Disconnected first so that the abort below does not reach onFinished.
    reply_->disconnect(this);
    // A reply Qt already marked as failed (a 404, say) must not be aborted
    // again; deleting it closes its connection all the same.
    if (!reply_->isFinished() && reply_->error() == QNetworkReply::NoError) reply_->abort();
    reply_->deleteLater();
    reply_ = nullptr;
}

void FilesDownloader::endWork() {
    busy_ = false;
}

void FilesDownloader::removeUnpackedBundle() {
    if (busy_) return;  // a later download's folder is not this bundle's
    folder_.reset();
}

}  // namespace zantaro::update
