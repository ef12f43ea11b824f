// Where sign-in with Google goes and as which application: Google's
// endpoints, and the OAuth client id, a setting whose default is the id the
// publisher built in (or a stand-in that says it is one).
#pragma once

#include "account/google_sign_in.h"
#include "account/google_client_id.h"
#include "shell/settings/setting_types.h"

namespace zantaro::account {

inline constexpr const char* GoogleClientIdKey = "SETTING-GOOGLE-CLIENT-ID";
// What a build without a client id of its own carries: no client Google
// knows, so sign-in refuses it instead of sending the user to an error page.
inline constexpr const char* StandInGoogleClientId = "stand-in-no-google-client-id.invalid";
inline constexpr const char* DefaultGoogleClientId =
    BuiltGoogleClientId[0] != '\0' ? BuiltGoogleClientId : StandInGoogleClientId;
inline constexpr const char* GoogleAuthorizationUrl = "https://accounts.google.com/o/oauth2/v2/auth";
inline constexpr const char* GoogleTokenUrl = "https://oauth2.googleapis.com/token";
inline constexpr const char* GoogleScope = "openid email profile";

// Declared here rather than with the other settings: its default is the
// build's own id.
inline constexpr shell::settings::TextSetting GoogleClientId{GoogleClientIdKey, DefaultGoogleClientId};

// Read afresh at each sign-in; a blank stored id reads as the default.
GoogleSignInConfig googleSignInConfig();

}  // namespace zantaro::account
