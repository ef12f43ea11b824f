// Where the service client keeps what it saves: the names of its snapshot
// files in the data folder and of the token entries in the secrets store.
#pragma once

namespace zantaro::service::saved {

// Snapshot files in the data folder.
inline constexpr const char* userDataFile = "KEY_SAVE_USER_DATA";
inline constexpr const char* appVersionFile = "KEY_SAVE_APP_VERSION";
inline constexpr const char* proxyRefundFile = "KEY_SAVE_PROXY_REFUND";
inline constexpr const char* planFile = "KEY_SAVE_PLAN";

// Entries of the secrets store.
inline constexpr const char* accessTokenKey = "KEY_SAVE_ACCESS_TOKEN";
inline constexpr const char* refreshTokenKey = "KEY_SAVE_REFRESH_TOKEN";

}  // namespace zantaro::service::saved
