#include "shell/window/main_window_model.h"

#include "shell/base/toash_message.h"
#include "shell/core_link/szantaro_core.h"

namespace zantaro::shell {

void MainWindowModel::setQuicMode(bool enabled) {
    SZantaroCore::shared().setNewProtocol(enabled);
    showToast(enabled ? QStringLiteral("Enable quic mode") : QStringLiteral("Disable quic mode"), AppAlertType::Error);
}

}  // namespace zantaro::shell
