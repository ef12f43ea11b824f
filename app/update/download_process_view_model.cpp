#include "update/download_process_view_model.h"

#include "kit/base/assign_if_changed.h"
#include "update/download_progress_text.h"
#include "update/offered_version.h"
#include "update/update_services.h"

#include "shell/base/app_events.h"
#include "shell/base/console.h"
#include "shell/base/l10n.h"
#include "shell/base/notification_names.h"
#include "shell/settings/settings_store.h"

#include <QCoreApplication>

namespace zantaro::update {

namespace {

constexpr int UnpackedPercent = 100;
constexpr int UnpackedPercentDelayMs = 1000;

// The offered archive must not take the application back (a replayed, older
// signed archive): `code` is a whole number no lower than the running build.
// `what` names the number in the refusal the user reads.
QString versionRefusal(const QString& what, const QString& code, const QString& runningBuild) {
    const auto offered = versionCodeNumber(code);
    if (!offered) return QStringLiteral("%1 \"%2\" is not a number").arg(what, code);
    const qint64 running = versionCodeNumber(runningBuild).value_or(0);
    if (*offered < running) {
        return QStringLiteral("%1 %2 is older than the running build %3").arg(what).arg(*offered).arg(running);
    }
    return {};
}

// The number the service gives an archive is not signed; the one its manifest
// names is, and it is the one that decides.
QString signedVersionRefusal(const QString& signedCode, const QString& runningBuild) {
    if (signedCode.isEmpty()) return QStringLiteral("the update names no signed version");
    return versionRefusal(QStringLiteral("the update's signed version"), signedCode, runningBuild);
}

// The updater's own refusal of an older folder, in the words of the one above.
QString updaterRefusal(const InstallAnswer& answer) {
    if (answer.message == QLatin1String("DOWNGRADE"))
        return QStringLiteral("the updater refused the update: its signed version is older than the installed one");
    return QStringLiteral("the updater refused the install: %1 %2").arg(answer.errorType, answer.message);
}

}  // namespace

DownloadProcessViewModel::DownloadProcessViewModel(QObject* parent)
    : QObject(parent), stateString_(QStringLiteral("downloading")) {
    shell::console::printLine(QStringLiteral("DownloadProcessView init view"));
    timmerProcess_.setSingleShot(true);
    connect(&timmerProcess_, &QTimer::timeout, this, &DownloadProcessViewModel::onTimeoutProcess);
    connect(&downloader_, &FilesDownloader::progress, this, &DownloadProcessViewModel::onProgress);
    connect(&downloader_, &FilesDownloader::unpacking, this, &DownloadProcessViewModel::onUnpacking);
    connect(&downloader_, &FilesDownloader::downloadFinished, this, &DownloadProcessViewModel::onDownloadFinished);
    connect(&downloader_, &FilesDownloader::unzipFailed, this, &DownloadProcessViewModel::onUnzipFailed);
    connect(&downloader_, &FilesDownloader::downloadFailed, this, [this](const QString& reason) {
        if (!isCancel_) failDownload(reason);
    });
}

DownloadProcessViewModel::~DownloadProcessViewModel() = default;

QString DownloadProcessViewModel::titleText() const {
    return QCoreApplication::translate("DownloadProcessView", "Update Zantaro version %1").arg(nextVersion_);
}

QString DownloadProcessViewModel::descText() const {
    return QCoreApplication::translate("DownloadProcessView", "Update the latest version for better performance");
}

QString DownloadProcessViewModel::cancelText() const {
    return QCoreApplication::translate("DownloadProcessView", "Cancel");
}

void DownloadProcessViewModel::start() {
    UpdateServices& services = UpdateServices::shared();
    const OfferedVersion offered = offeredVersion(services.versionRecord());
    if (kit::assignIfChanged(nextVersion_, offered.name)) emit nextVersionChanged();
    urlDownload_ = offered.urlUpdate;
    versionCode_ = offered.versionCode;
    if (installing_ || isCancel_) return;  // one update at a time; an abandoned popup starts none
    setInstalling(true);
    amountOfChunks_ = 0;
    startTime_ = services.nowSeconds();

    // Before any password prompt or download: a copy that cannot update
    // itself (no updater, no publisher key in this build) would try in vain.
    if (const QString why = services.cannotUpdateReason(); !why.isEmpty()) {
        failDownload(why);
        return;
    }
    const QString runningBuild = services.runningBuild();
    if (const QString refusal = versionRefusal(QStringLiteral("the offered version code"), versionCode_, runningBuild);
        !refusal.isEmpty()) {
        failDownload(refusal);
        return;
    }
    // The signature check and the version it vouches for, on the unpacking worker.
    downloader_.setUnzipLimits(services.unzipLimits);
    downloader_.setBundleCheck([verifier = services.verifier, runningBuild](const QString& bundle) {
        const Verification verified = verifier->verify(bundle);
        if (!verified.error.isEmpty()) return verified.error;
        return signedVersionRefusal(verified.versionCode, runningBuild);
    });
    QPointer<DownloadProcessViewModel> self(this);
    services.handOver->prepareUpdater([self](const QString& error) {
        if (self) self->startDownload(error);
    });
}

void DownloadProcessViewModel::startDownload(const QString& updaterError) {
    if (!installing_ || isCancel_) return;
    if (!updaterError.isEmpty()) {
        failDownload(updaterError);
        return;
    }
    shell::console::printLine(QStringLiteral("Installed"));
    if (!downloader_.startDownload(QUrl(urlDownload_, QUrl::StrictMode))) return;
    // Armed from the start, so a server that never sends a byte is caught too.
    armWatchdog();
}

void DownloadProcessViewModel::onProgress(qint64 written, qint64 total) {
    if (isCancel_) return;
    armWatchdog();
    const DownloadProgress progress =
        describeProgress(written, total, UpdateServices::shared().nowSeconds() - startTime_);
    setIndeterminate(progress.indeterminate);
    setPercent(progress.percent);
    setStateString(progress.status);
    ++amountOfChunks_;
}

void DownloadProcessViewModel::onUnpacking() {
    timmerProcess_.stop();
    setIndeterminate(false);
    setStateString(shell::L10n::Global::installing());
    QTimer::singleShot(UnpackedPercentDelayMs, this, [this] {
        if (installing_) setPercent(UnpackedPercent);
    });
}

void DownloadProcessViewModel::onUnzipFailed(const QString& reason) {
    timmerProcess_.stop();
    if (!isCancel_) failDownload(reason);
}

void DownloadProcessViewModel::onDownloadFinished(const QString& bundleFolder) {
    isDisableCancel_ = true;
    emit isDisableCancelChanged();
    if (isCancel_) return;
    UpdateServices& services = UpdateServices::shared();
    QPointer<DownloadProcessViewModel> self(this);
    services.handOver->requestInstall(bundleFolder, [self](const InstallAnswer& answer) {
        if (!self) return;
        if (!answer.needExit) {
            self->failDownload(updaterRefusal(answer));
            return;
        }
        // The updater has its own verified copy, which it swaps in once this
        // process has gone: the unpacked bundle is of no further use.
        self->downloader_.removeUnpackedBundle();
        shell::settings::write(shell::settings::nextVersionUpdate, self->nextVersion_);
        QTimer::singleShot(UpdateServices::shared().quitDelay, qApp,
                           [] { UpdateServices::shared().quitApplication(); });
    });
}

void DownloadProcessViewModel::onTimeoutProcess() {
    markCancelled();
    downloader_.cancel();
    failDownload(QStringLiteral("the download stalled"));
}

void DownloadProcessViewModel::cancel() {
    if (isDisableCancel_ || isCancel_) return;
    markCancelled();
    timmerProcess_.stop();
    downloader_.cancel();
    setInstalling(false);
}

void DownloadProcessViewModel::stopWatchdog() {
    timmerProcess_.stop();
}

void DownloadProcessViewModel::failDownload(const QString& reason) {
    shell::console::printLine(QStringLiteral("[Update] ") + reason);
    timmerProcess_.stop();
    setInstalling(false);
    if (kit::assignIfChanged(failReason_, reason)) emit failReasonChanged();
    // The reason rides along for the failure card.
    shell::AppEvents::shared().postLater(QString::fromLatin1(shell::notification::downloadFail),
                                         {{QStringLiteral("reason"), reason}});
}

void DownloadProcessViewModel::armWatchdog() {
    timmerProcess_.start(UpdateServices::shared().stallLimit);
}

void DownloadProcessViewModel::setStateString(const QString& text) {
    if (kit::assignIfChanged(stateString_, text)) emit stateStringChanged();
}

void DownloadProcessViewModel::setPercent(int percent) {
    if (kit::assignIfChanged(percent_, percent)) emit percentChanged();
}

void DownloadProcessViewModel::setIndeterminate(bool on) {
    if (kit::assignIfChanged(indeterminate_, on)) emit indeterminateChanged();
}

void DownloadProcessViewModel::markCancelled() {
    isCancel_ = true;
}

void DownloadProcessViewModel::setInstalling(bool on) {
    installing_ = on;
}

}  // namespace zantaro::update
