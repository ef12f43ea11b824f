/*
 * Saves the quic shortcut's choice inverted, as the legacy-protocol flag (quic on means legacy
 * off), then passes the protocol setting to the core and shows a toast naming the change.
 */
#include "shell/window/main_window_model.h"

#include "shell/base/toash_message.h"
#include "shell/core_link/core_call_queue.h"
#include "shell/core_link/core_settings.h"
#include "shell/settings/settings_store.h"

namespace zantaro::shell {

void MainWindowModel::setQuicMode(bool enabled) {
    settings::write(settings::legacyProtocol, !enabled);
    runInCoreOrder([] { settings::handToCore(settings::CoreSettings::protocol); });
    showToast(enabled ? QStringLiteral("Enable quic mode") : QStringLiteral("Disable quic mode"), AppAlertType::Error);
}

}  // namespace zantaro::shell
