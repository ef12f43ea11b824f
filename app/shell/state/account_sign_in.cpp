#include "shell/state/account_sign_in.h"

#include "shell/base/app_events.h"
#include "shell/base/notification_names.h"
#include "shell/state/app_data_manager.h"
#include "shell/state/global_app_states.h"

#include <QString>

namespace zantaro::shell {

bool acceptSignIn(const models::AuthResult& result) {
    if (!result.tokens || !result.tokens->access || !result.tokens->refresh) return false;
    if (result.tokens->access->token.empty()) return false;

    auto& data = AppDataManager::shared();
    // The account record itself comes only from its own request.
    data.setUser(result.account);
    data.setAccessToken(result.tokens->access);
    data.setRefreshToken(result.tokens->refresh);
    takeUpSignIn();
    return true;
}

void takeUpSignIn() {
    auto& data = AppDataManager::shared();
    data.pushAuthToCore();
    data.requestUserInfo();
    GlobalAppStates::shared().setIsLogin(true);
    AppEvents::shared().post(QString::fromLatin1(notification::onLogin));
}

}  // namespace zantaro::shell
