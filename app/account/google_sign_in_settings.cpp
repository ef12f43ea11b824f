/*
 * Builds the Google sign-in configuration from the stored client id and Google's fixed endpoints
 * and scope. A stored id made only of spaces is trimmed to empty and so reads as the setting's
 * default.
 */
#include "account/google_sign_in_settings.h"

#include "shell/settings/settings_store.h"

namespace zantaro::account {

GoogleSignInConfig googleSignInConfig() {
    GoogleSignInConfig config;
    config.clientId = shell::settings::read(GoogleClientId).trimmed();
    if (config.clientId.isEmpty()) config.clientId = QString::fromLatin1(GoogleClientId.fallback);
    config.authorizationUrl = QUrl(QString::fromLatin1(GoogleAuthorizationUrl));
    config.tokenUrl = QUrl(QString::fromLatin1(GoogleTokenUrl));
    config.scope = QString::fromLatin1(GoogleScope);
    return config;
}

}  // namespace zantaro::account
