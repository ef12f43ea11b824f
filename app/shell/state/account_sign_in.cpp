#include "shell/state/account_sign_in.h"

#include "shell/state/app_data_manager.h"

namespace zantaro::shell {

bool acceptSignIn(const models::AuthResult& result) {
    if (!result.tokens || !result.tokens->access || !result.tokens->refresh) return false;
    if (result.tokens->access->token.empty()) return false;

    auto& data = AppDataManager::shared();
    // The account record itself comes only from its own request.
    data.setUser(result.account);
    data.setAccessToken(result.tokens->access);
    data.setRefreshToken(result.tokens->refresh);
    data.takeUpSignIn();
    return true;
}

}  // namespace zantaro::shell
