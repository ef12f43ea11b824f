/*
 * Reads the demo account from two environment variables and, only when the API URL is loopback and
 * no access token is held, sends one login request. Its reply goes to acceptSignIn, as a screen's
 * sign-in would. A failed request or a reply without tokens is only printed, with neither the
 * email nor the password.
 */
#include "shell/state/demo_sign_in.h"

#include "service/api_service_manager.h"
#include "service/reply_decoding.h"
#include "service/service_urls.h"
#include "shell/base/console.h"
#include "shell/state/account_sign_in.h"
#include "shell/state/app_data_manager.h"

#include <QString>

namespace zantaro::shell {

std::optional<DemoAccount> demoAccountAsked() {
    DemoAccount account{qEnvironmentVariable("ZANTARO_DEMO_EMAIL"), qEnvironmentVariable("ZANTARO_DEMO_PASSWORD")};
    // An empty value counts as unset, so both variables must carry text.
    if (account.email.isEmpty() || account.password.isEmpty()) return std::nullopt;
    return account;
}

bool demoSignInAllowed(const QUrl& serviceUrl) {
    return service::isLoopbackUrl(serviceUrl);
}

bool signInDemoAccount(const DemoAccount& account) {
    if (account.email.isEmpty() || account.password.isEmpty()) return false;
    if (!demoSignInAllowed(service::serviceUrls().api)) {
        console::printLine(QStringLiteral("[Demo] the demo account signs in only to a service on this machine"));
        return false;
    }
    // A held access token means an account is already signed in, so nothing is sent and the call
    // reports false.
    if (AppDataManager::shared().accessToken()) return false;

    console::printLine(QStringLiteral("[Demo] signing in the demo account"));
    service::APIServiceManager::shared()
        .request(service::APIService::login(account.email, account.password))
        .map(service::decodeWith(models::decodeAuthResult))
        .subscribe([](service::Outcome<models::AuthResult> result) {
            if (!result) {
                console::printLine(QStringLiteral("[Demo] sign-in failed: ") + service::describe(result.error()));
                return;
            }
            // acceptSignIn returning false is the case of a reply that carries no tokens, so
            // nothing is kept.
            if (!acceptSignIn(*result)) {
                console::printLine(QStringLiteral("[Demo] sign-in failed: the reply carries no tokens"));
            }
        });
    return true;
}

}  // namespace zantaro::shell
