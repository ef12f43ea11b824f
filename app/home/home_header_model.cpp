/*
 * Keeps the header's public IP and update count for QML. `reload` reads the last reported IP from
 * `AppDataManager` and runs again on `onRefreshUserIp`. `count` is read live from `totalVersion`;
 * `changed` is emitted on `onShowUpdate` so that bindings read it again.
 */
#include "home/home_header_model.h"

#include "shell/base/app_events.h"
#include "shell/base/notification_names.h"
#include "shell/state/app_data_manager.h"

namespace zantaro::home {

HomeHeaderModel::HomeHeaderModel(QObject* parent) : QObject(parent) {
    reload();
    auto& events = shell::AppEvents::shared();
    events.observe(QString::fromLatin1(shell::notification::onRefreshUserIp), this,
                   [this](const QVariantMap&) { reload(); });
    // The badge's number comes with the version reply that announces an update.
    events.observe(QString::fromLatin1(shell::notification::onShowUpdate), this,
                   [this](const QVariantMap&) { emit changed(); });
}

int HomeHeaderModel::count() const {
    return shell::AppDataManager::shared().totalVersion;
}

void HomeHeaderModel::reload() {
    const auto& userIp = shell::AppDataManager::shared().userIp;
    const QString ip = userIp && userIp->ip ? QString::fromStdString(*userIp->ip) : QString();
    publicIp_ = ip.isEmpty() ? QStringLiteral("127.0.0.1") : ip;
    emit changed();
}

}  // namespace zantaro::home
