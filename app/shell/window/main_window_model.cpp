#include "shell/window/main_window_model.h"

#include "shell/base/app_events.h"
#include "shell/base/notification_names.h"
#include "shell/base/toash_message.h"
#include "shell/core_link/szantaro_core.h"

namespace zantaro::shell {

MainWindowModel::MainWindowModel(QObject* parent) : QObject(parent) {
    AppEvents::shared().observe(QString::fromLatin1(notification::needShowAlert), this,
                                [this](const QVariantMap& info) {
                                    const QVariant msg = info.value(QString::fromLatin1(notification::key::msg));
                                    // Anything else under "msg" is not a toast and is ignored.
                                    if (msg.metaType() != QMetaType::fromType<ToashMessage>()) return;
                                    const auto toastMessage = msg.value<ToashMessage>();
                                    emit toast(toastMessage.message, static_cast<int>(toastMessage.type));
                                });
}

void MainWindowModel::setQuicMode(bool enabled) {
    SZantaroCore::shared().setNewProtocol(enabled);
    showToast(enabled ? QStringLiteral("Enable quic mode") : QStringLiteral("Disable quic mode"), AppAlertType::Error);
}

}  // namespace zantaro::shell
