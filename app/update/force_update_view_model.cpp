/*
 * Builds the new-version dialog's state from the shared version record on construction and on each
 * reload, and emits recordChanged once every field is set. The cannot-update text, the package
 * address and its clipboard copy depend on the updater's stated reason and the offered download
 * address.
 */
#include "update/force_update_view_model.h"

#include "update/offered_version.h"
#include "update/update_services.h"

#include "kit/base/assign_if_changed.h"
#include "service/service_urls.h"
#include "shell/base/l10n.h"
#include "shell/settings/settings_store.h"

#include <QClipboard>
#include <QGuiApplication>

namespace zantaro::update {

ForceUpdateViewModel::ForceUpdateViewModel(QObject* parent) : QObject(parent) {
    reload();
}

void ForceUpdateViewModel::reload() {
    const auto record = UpdateServices::shared().versionRecord();
    const OfferedVersion offered = offeredVersion(record);
    // True only when the first latest version carries a name, so skipThisVersion stores nothing
    // otherwise, whatever name_ holds.
    hasName_ = record && record->latestVersions && !record->latestVersions->empty() &&
               record->latestVersions->front().name;
    name_ = offered.name;
    changeLogLines_ = splitLinesTrimmed(offered.changeLog);
    cannotUpdateReason_ = UpdateServices::shared().cannotUpdateReason();
    packageAddress_ = service::webLink(offered.urlDownload).toString();
    emit recordChanged();
}

QString ForceUpdateViewModel::titleText() const {
    return shell::L10n::Global::titleNewVersion() + QLatin1Char(' ') + name_;
}

QString ForceUpdateViewModel::skipText() const {
    return shell::L10n::Global::titleSkip();
}

QString ForceUpdateViewModel::installLaterText() const {
    return shell::L10n::Global::titleInstallNextLauch();
}

QString ForceUpdateViewModel::updateNowText() const {
    return shell::L10n::Global::titleUpdateNow();
}

QString ForceUpdateViewModel::cannotUpdateText() const {
    if (canUpdate()) return {};
    const QString why = QStringLiteral("This version cannot be installed from here: %1.").arg(cannotUpdateReason_);
    // Without an address, the sentence ends here instead of pointing at nothing.
    if (packageAddress_.isEmpty()) return why;
    return why + QStringLiteral(" Its package can be downloaded from this address:");
}

QString ForceUpdateViewModel::closeText() const {
    return QStringLiteral("Close");
}

void ForceUpdateViewModel::copyPackageAddress() {
    if (packageAddress_.isEmpty()) return;
    // There is a clipboard only in a GUI application. Elsewhere nothing is copied, but the copied
    // flag still turns true.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        app->clipboard()->setText(packageAddress_);
    }
    if (kit::assignIfChanged(packageAddressCopied_, true)) emit packageAddressCopiedChanged();
}

void ForceUpdateViewModel::skipThisVersion() {
    if (hasName_) shell::settings::write(shell::settings::skipVersion, name_);
}

}  // namespace zantaro::update
