#include "shell/core_link/core_settings.h"

#include "secrets_store.h"
#include "shell/core_link/szantaro_core.h"
#include "shell/settings/app_setting.h"
#include "shell/settings/settings_store.h"

namespace zantaro::shell::settings {

Renewal savedRenewal() {
    return {read(autoRefresh), read(refreshTime), read(limitRefresh)};
}

ProxyAuth savedProxyAuth() {
    if (!read(authProxy)) return {};
    ProxyAuth auth;
    auth.user = read(authProxyUser);
    auth.password = QString::fromUtf8(
        platform::SecretsStore::shared().read(QString::fromLatin1(authProxyPasswordKey)).value_or(QByteArray()));
    auth.enabled = !auth.user.isEmpty() && !auth.password.isEmpty();
    if (!auth.enabled) return {};
    return auth;
}

bool handToCore(CoreSettings group) {
    auto& core = SZantaroCore::shared();
    switch (group) {
        case CoreSettings::portRange: {
            const auto& app = AppSetting::shared();
            return core.setSetting(read(startPort), read(limitPort), app.ipFormat(), app.isClientTechSocks(),
                                   app.isServerTechSocks());
        }
        case CoreSettings::renewal: {
            const Renewal renewal = savedRenewal();
            core.enableAutoRenew(renewal.enabled);
            core.setRenewSetting(renewal.seconds, renewal.countLimit);
            return true;
        }
        case CoreSettings::proxyAuth: {
            const ProxyAuth auth = savedProxyAuth();
            core.updateAuth(auth.enabled, auth.user, auth.password);
            return auth.enabled;
        }
        case CoreSettings::protocol:
            core.setNewProtocol(!read(legacyProtocol));
            return true;
        case CoreSettings::apiPort:
            return core.startHttpUnlessServing(read(httpPort));
    }
    return false;
}

}  // namespace zantaro::shell::settings
