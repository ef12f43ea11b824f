// Where sign-in with Google goes and as which application: Google's
// endpoints, and the OAuth client id, a setting whose default is the
// application's own id.
#pragma once

#include "google_sign_in.h"

namespace zantaro::account {

inline constexpr const char* GoogleClientIdKey = "SETTING-GOOGLE-CLIENT-ID";
inline constexpr const char* DefaultGoogleClientId = "zantaro-desktop.apps.googleusercontent.com";
inline constexpr const char* GoogleAuthorizationUrl = "https://accounts.google.com/o/oauth2/v2/auth";
inline constexpr const char* GoogleTokenUrl = "https://oauth2.googleapis.com/token";
inline constexpr const char* GoogleScope = "openid email profile";

// Read afresh at each sign-in; an empty stored id reads as the default.
GoogleSignInConfig googleSignInConfig();

}  // namespace zantaro::account
