/*
 * Builds the process-wide services set once, on first use, with the manifest check, the updater
 * client and the application's own clock, build number and quit. It also answers whether this copy
 * can update at all, from its hand-over and its verifier.
 */
#include "update/update_services.h"

#include "shell/settings/app_setting.h"
#include "update/helper_hand_over.h"
#include "update/manifest_verifier.h"

#include <QCoreApplication>
#include <QDateTime>

namespace zantaro::update {

QString UpdateServices::cannotUpdateReason() const {
    // The hand-over's reason wins. The verifier is asked only when the hand-over has none, so the
    // result is empty only when both are.
    if (QString why = handOver->cannotUpdateReason(); !why.isEmpty()) return why;
    return verifier->refusesEverything();
}

UpdateServices& UpdateServices::shared() {
    // A function-local static, so the lambda runs once, on the first call, with initialisation
    // made thread-safe by the language.
    static UpdateServices services = [] {
        UpdateServices made;
        made.verifier = std::make_shared<ManifestVerifier>();
        made.handOver = std::make_shared<HelperHandOver>(HelperInstallSettings{});
        // Starts with no version record.
        made.versionRecord = [] { return std::optional<models::AppVersionResult>(); };
        made.runningBuild = [] { return shell::AppSetting::shared().buildNumber(); };
        made.nowSeconds = [] { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0; };
        made.quitApplication = [] { QCoreApplication::quit(); };
        return made;
    }();
    return services;
}

}  // namespace zantaro::update
