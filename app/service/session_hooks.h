// What the service client needs of the application's data store: the saved
// token records, handing new tokens to the proxy core, and signing the user
// out. The store (`AppDataManager`) implements it and installs itself with
// `APIServiceManager::setSession`; tests put a small one of their own there.
// Every call comes on the main thread.
#pragma once

#include "service/models/account_models.h"

#include <optional>

namespace zantaro::service {

class SessionHooks {
public:
    virtual ~SessionHooks() = default;

    // The saved token records as memory holds them, never waiting for the
    // keyring: none while a record is unread.
    virtual std::optional<models::AuthTokenDetail> accessToken() = 0;
    virtual std::optional<models::AuthTokenDetail> refreshToken() = 0;
    // Whether a record is not read yet (the keyring has not answered): then
    // none is not "signed out".
    virtual bool tokensUnread() = 0;
    // Keep and persist a record; an absent one removes it.
    virtual void setAccessToken(std::optional<models::AuthTokenDetail> record) = 0;
    virtual void setRefreshToken(std::optional<models::AuthTokenDetail> record) = 0;

    // Hands the base URL, both tokens and the device information to the core.
    virtual void pushAuthToCore() = 0;
    // Forgets both tokens and the user, and stops the core's local API and
    // every forwarded port.
    virtual void logout() = 0;
    // The service refused to renew the session: the user is signed out as
    // by `logout`, but nobody chose it. By default the same.
    virtual void sessionExpired() { logout(); }
};

}  // namespace zantaro::service
