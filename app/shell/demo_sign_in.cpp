/*
 * Signs in a demo account named by the ZANTARO_DEMO_EMAIL and ZANTARO_DEMO_PASSWORD environment
 * variables, but only against an API service on this machine and only while no access token is
 * held. The login reply is decoded asynchronously; on success the tokens are stored and pushed to
 * the core, the account is recorded, user info is requested, and the login state and onLogin event
 * follow.
 */
#include "demo_sign_in.h"

#include "api_service_manager.h"
#include "app_data_manager.h"
#include "app_events.h"
#include "console.h"
#include "global_app_states.h"
#include "notification_names.h"
#include "reply_decoding.h"
#include "service_urls.h"

#include <QString>

namespace zantaro::shell {

bool demoSignInAllowed(const QUrl& serviceUrl) {
    return service::isLoopbackUrl(serviceUrl);
}

// Returns true once the login request is sent, not when it succeeds; failures are only printed
// later by the callback.
bool signInDemoAccountIfAsked() {
    const QString email = qEnvironmentVariable("ZANTARO_DEMO_EMAIL");
    const QString password = qEnvironmentVariable("ZANTARO_DEMO_PASSWORD");
    if (email.isEmpty() || password.isEmpty()) return false;
    if (!demoSignInAllowed(service::serviceUrls().api)) {
        console::printLine(QStringLiteral("[Demo] the demo account signs in only to a service on this machine"));
        return false;
    }
    // Already signed in: no second login is sent.
    if (AppDataManager::shared().accessToken()) return false;

    console::printLine(QStringLiteral("[Demo] signing in the demo account"));
    service::APIServiceManager::shared()
        .request(service::APIService::login(email, password))
        .map(service::decodeWith(models::decodeAuthResult))
        .subscribe([](service::Outcome<models::AuthResult> result) {
            if (!result) {
                console::printLine(QStringLiteral("[Demo] sign-in failed: ") + service::describe(result.error()));
                return;
            }
            // A reply missing either token stores nothing.
            if (!result->tokens || !result->tokens->access || !result->tokens->refresh) {
                console::printLine(QStringLiteral("[Demo] sign-in failed: the reply carries no tokens"));
                return;
            }
            auto& data = AppDataManager::shared();
            data.setRefreshToken(result->tokens->refresh);
            data.setAccessToken(result->tokens->access);
            // Pushed after both tokens are set, so the core receives the new pair.
            data.pushAuthToCore();
            if (result->account) {
                data.userInfo = result->account;
                data.setUser(result->account);
            }
            data.requestUserInfo();
            // The login state is set before onLogin is posted, so its handlers see it as signed
            // in.
            GlobalAppStates::shared().setIsLogin(true);
            AppEvents::shared().post(QString::fromLatin1(notification::onLogin));
        });
    return true;
}

}  // namespace zantaro::shell
