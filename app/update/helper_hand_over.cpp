/*
 * Brings the privileged updater in line with this install folder, then hands it a bundle.
 * prepareUpdater asks ToolHelper whether the running updater reports the version and file digest
 * this folder carries. If it does not, installUpdater runs the folder's installer through the
 * authorizer once installerCheck passes, and onInstallerFinished asks again after the installer
 * ends. requestInstall keeps one answer callback, which onHelperNeedExit or onHelperMessage takes
 * and clears. installFolder is filled from the running executable by whichever of prepareUpdater
 * or cannotUpdateReason runs first; requestInstall sends whatever it holds at that moment.
 */
#include "update/helper_hand_over.h"

#include "ed25519_key.h"
#include "helper_protocol.h"
#include "program_start.h"

#include "shell/base/console.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

namespace zantaro::update {

namespace {

constexpr const char* HelperFile = "bin/zantaro-updater";
constexpr const char* InstallerFile = "libexec/zantaro-install-updater";
// pkexec's own exit codes: the dialog was dismissed, or authorisation was refused.
constexpr int AuthorizationDismissed = 126;
constexpr int AuthorizationRefused = 127;

// Opens read-only with O_CLOEXEC so no child started later inherits the descriptor. An unopenable
// file and a failed digest both give an empty string, which ToolHelper::checkHelperVersion treats
// as not current without asking the updater.
QString fileDigest(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    const auto digest = platform::sha256OfDescriptor(fd);
    ::close(fd);
    return digest ? QString::fromStdString(*digest) : QString();
}

}  // namespace

// applicationDirPath is the bin folder, so appending /.. and canonicalising gives its parent with
// links resolved, e.g. /opt/app/bin gives /opt/app. canonicalFilePath returns an empty string when
// the path does not exist.
QString runningInstallFolder() {
    // The updater is configured with the folder's real path; so is the request.
    return QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/..")).canonicalFilePath();
}

// The version is the constant the build carries; the digest is of bin/zantaro-updater in the
// folder. An empty folder skips hashing, so the digest stays empty and the version check fails at
// once.
HelperIdentity bundledHelperIdentity(const QString& installFolder) {
    return {QString::fromLatin1(platform::helper::UpdaterVersion.data(),
                                static_cast<qsizetype>(platform::helper::UpdaterVersion.size())),
            installFolder.isEmpty() ? QString() : fileDigest(installFolder + QLatin1Char('/') + QLatin1String(HelperFile))};
}

// helper_ is built from settings_.endpoint, which works because settings_ is declared before
// helper_ and so is initialised first.
HelperHandOver::HelperHandOver(HelperInstallSettings settings, QObject* parent)
    : QObject(parent), settings_(std::move(settings)), helper_(settings_.endpoint) {
    helper_.setDelegate(this);
}

// The delegate is cleared first so the helper cannot call back into an object being destroyed. A
// running installer is disconnected before the kill so its finished signal never reaches
// onInstallerFinished, and it gets up to one second to exit.
HelperHandOver::~HelperHandOver() {
    helper_.setDelegate(nullptr);
    if (installer_) {
        installer_->disconnect(this);
        installer_->kill();
        installer_->waitForFinished(1000);
    }
}

// done receives an empty string when the updater is current, either at once or after a successful
// install; otherwise it receives the reason. The callback is moved down the chain rather than
// copied.
void HelperHandOver::prepareUpdater(std::function<void(const QString&)> done) {
    if (settings_.installFolder.isEmpty()) settings_.installFolder = runningInstallFolder();
    helper_.checkHelperVersion(bundledHelperIdentity(settings_.installFolder),
                               [this, done = std::move(done)](bool isHelperCurrent) mutable {
                                   if (isHelperCurrent) {
                                       done(QString());
                                       return;
                                   }
                                   installUpdater(std::move(done));
                               });
}

// Empty means the copy can update itself: the folder holds an executable installer or an updater
// file. When the running folder cannot be resolved, installFolder stays empty and the reason text
// is always returned.
QString HelperHandOver::cannotUpdateReason() {
    if (settings_.installFolder.isEmpty()) settings_.installFolder = runningInstallFolder();
    const QString folder = settings_.installFolder + QLatin1Char('/');
    // An installed copy carries its updater and the installer that puts it in place.
    if (!settings_.installFolder.isEmpty() && (QFileInfo(folder + QLatin1String(InstallerFile)).isExecutable() ||
                                               QFileInfo::exists(folder + QLatin1String(HelperFile)))) {
        return {};
    }
    return QStringLiteral(
               "this copy (in %1) was installed without its updater, so it cannot replace itself; "
               "install the new version from its package")
        .arg(settings_.installFolder);
}

// Each refusal below reports through done before returning and starts no process.
void HelperHandOver::installUpdater(std::function<void(const QString&)> done) {
    const QString installer = settings_.installFolder + QLatin1Char('/') + QLatin1String(InstallerFile);
    if (settings_.installFolder.isEmpty() || !QFileInfo(installer).isExecutable()) {
        done(QStringLiteral("this copy carries no updater installer (%1)").arg(installer));
        return;
    }
    // Only one installer runs at a time; both ending handlers release installer_, so a call made
    // while one runs is refused rather than replacing the process.
    if (installer_) {
        done(QStringLiteral("the updater is being installed already"));
        return;
    }
    // Whoever could change the installer or a folder above it would run
    // their own code as root once an administrator says yes.
    if (const std::string problem = settings_.installerCheck(QFile::encodeName(installer).toStdString());
        !problem.empty()) {
        done(QStringLiteral("the updater's installer is not safe to run as root: ") + QString::fromStdString(problem));
        return;
    }
    shell::console::printLine(QStringLiteral("[Updater] installing the updater through ") + settings_.authorizer);
    // The current connection is dropped before the installer replaces the updater, so the next
    // request opens a fresh one.
    helper_.invalidateConnection();
    installer_ = std::make_unique<QProcess>();
    // ForwardedChannels sends the child's output straight to this process's own stdout and stderr,
    // so the authorizer's and installer's messages reach the console.
    installer_->setProcessChannelMode(QProcess::ForwardedChannels);
    // pkexec and the installer take no descriptor or blocked signal of ours.
    installer_->setChildProcessModifier(platform::readyChildForExec);
    // done is copied into both handlers because either one may end the run.
    connect(installer_.get(), &QProcess::finished, this,
            [this, done](int exitCode, QProcess::ExitStatus status) { onInstallerFinished(exitCode, status, done); });
    connect(installer_.get(), &QProcess::errorOccurred, this, [this, done](QProcess::ProcessError error) {
        // Other errors, such as a crash, are followed by finished and handled in
        // onInstallerFinished; a failed start ends here because Qt emits no finished signal for
        // it.
        if (error != QProcess::FailedToStart) return;
        // The error text is read while the process object is still owned, before it is released.
        const QString why = installer_->errorString();
        // Released and deleted later rather than reset, because the QProcess is still emitting
        // this signal.
        installer_.release()->deleteLater();
        done(QStringLiteral("cannot start %1: %2").arg(settings_.authorizer, why));
    });
    // Under root the installer takes nothing from its caller: it installs
    // from the folder it lives in, for the user pkexec names.
    installer_->start(settings_.authorizer, {installer});
}

void HelperHandOver::onInstallerFinished(int exitCode, QProcess::ExitStatus status,
                                         std::function<void(const QString&)> done) {
    // Clearing installer_ here lets a later installUpdater start again; deleteLater because the
    // finished signal is still being delivered.
    installer_.release()->deleteLater();
    // The authorizer's codes 126 and 127 are told apart only on a normal exit; a crash reports
    // with the exit code Qt gives.
    if (status != QProcess::NormalExit || exitCode != 0) {
        if (status == QProcess::NormalExit && exitCode == AuthorizationDismissed)
            done(QStringLiteral("installing the updater was not authorised (the request was dismissed)"));
        else if (status == QProcess::NormalExit && exitCode == AuthorizationRefused)
            done(QStringLiteral("installing the updater was not authorised"));
        else
            done(QStringLiteral("the updater's installer failed (exit %1)").arg(exitCode));
        return;
    }
    // The connection made before belongs to the updater that was replaced.
    helper_.invalidateConnection();
    // The second check is the real verdict: an installer that exits 0 but leaves an updater with
    // another version or digest still fails.
    helper_.checkHelperVersion(bundledHelperIdentity(settings_.installFolder), [done](bool isHelperCurrent) {
        done(isHelperCurrent ? QString() : QStringLiteral("the updater just installed does not answer as expected"));
    });
}

// Only one answer callback is kept; a call made before the previous request is answered replaces
// it.
void HelperHandOver::requestInstall(const QString& bundleFolder, std::function<void(const InstallAnswer&)> answer) {
    answer_ = std::move(answer);
    helper_.installToPath(bundleFolder, settings_.installFolder);
}

// Need-exit is answered as success with an empty type and message. The callback is moved out and
// the member cleared before the call, so a callback that starts a new request can set answer_
// again.
void HelperHandOver::onHelperNeedExit() {
    auto answer = std::move(answer_);
    answer_ = nullptr;
    if (answer) answer({true, {}, {}});
}

void HelperHandOver::onHelperMessage(const QString& type, const QString& message) {
    // Only errors end a request; any other type carries nothing to act on.
    if (type != QLatin1String("ERROR") || !answer_) return;
    // ToolHelper's own failures (NO_ANSWER, CLOSED, NOT_DELIVERED) also arrive as ERROR and become
    // the message of the failed answer.
    auto answer = std::move(answer_);
    answer_ = nullptr;
    answer({false, type, message});
}

}  // namespace zantaro::update
