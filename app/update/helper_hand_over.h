// The hand-over to the privileged updater as an installed copy does it: the
// updater on the machine must be the one this install folder carries (same
// version, same file digest), else the folder's own installer puts it in
// place through pkexec, which asks the user for an administrator's password
// (only when the installer and the folders above it are root's alone);
// then the verified bundle goes to the updater, which answers need-exit or
// an error. Interface thread.
#pragma once

#include "update/installer_trust.h"
#include "update/tool_helper.h"
#include "update/update_hand_over.h"

#include <QObject>
#include <QProcess>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace zantaro::update {

struct HelperInstallSettings {
    HelperEndpoint endpoint;
    // The install folder to update; empty: the running one (the parent of
    // the executable's bin/), found when first needed.
    QString installFolder;
    // Runs the installer as root once the user has authorised it.
    QString authorizer = QStringLiteral("pkexec");
    // Why the installer is not safe to run as root, or "" (installer_trust.h).
    std::function<std::string(const std::filesystem::path& installer)> installerCheck = installerTrustProblem;
};

// The install folder the running executable lives in.
QString runningInstallFolder();

// The updater this install folder carries, as a current one answers; the
// digest is empty when the folder has no updater.
HelperIdentity bundledHelperIdentity(const QString& installFolder);

class HelperHandOver : public QObject, public UpdateHandOver, private ToolHelperDelegate {
    Q_OBJECT

public:
    explicit HelperHandOver(HelperInstallSettings settings, QObject* parent = nullptr);
    ~HelperHandOver() override;

    void prepareUpdater(std::function<void(const QString& error)> done) override;
    void requestInstall(const QString& bundleFolder, std::function<void(const InstallAnswer&)> answer) override;
    // A copy whose install folder carries no updater installer cannot put
    // its updater in place, so it can never update itself.
    QString cannotUpdateReason() override;

private:
    void installUpdater(std::function<void(const QString&)> done);
    void onInstallerFinished(int exitCode, QProcess::ExitStatus status, std::function<void(const QString&)> done);
    void onHelperNeedExit() override;
    void onHelperMessage(const QString& type, const QString& message) override;

    HelperInstallSettings settings_;
    ToolHelper helper_;
    std::unique_ptr<QProcess> installer_;
    std::function<void(const InstallAnswer&)> answer_;
};

}  // namespace zantaro::update
