// The keys of the user's settings and saved data, each with how a missing
// value reads. An integer setting that reads as 0 means its default.
#pragma once

#include "saved_names.h"

#include <QtGlobal>

namespace zantaro::shell::settings {

struct IntegerSetting {
    const char* key;
    qint64 fallback;  // what a missing key or a stored 0 reads as
};

struct BoolSetting {
    const char* key;  // a missing key reads as false
};

struct TextSetting {
    const char* key;  // a missing key reads as the empty text
};

inline constexpr BoolSetting autoLaunch{"SETTING-AUTO-LAUNCH"};
inline constexpr IntegerSetting startPort{"SETTING-START-PORT", 60000};
inline constexpr IntegerSetting limitPort{"SETTING-LIMIT-PORT", 20};
inline constexpr BoolSetting autoRefresh{"SETTING-AUTO-REFRESH"};
inline constexpr IntegerSetting refreshTime{"SETTING-REFRESH-TIME", 50};
// A stored 0 stays 0: the core takes it as "no count limit".
inline constexpr IntegerSetting limitRefresh{"SETTING-LIMIT-REFRESH", 0};
inline constexpr BoolSetting authProxy{"SETTING-AUTH-PROXY"};
inline constexpr TextSetting authProxyUser{"USERNAME-AUTH-PROXY"};
inline constexpr BoolSetting duplicateProxy{"SETTING-DUPLICATE-PROXY"};
inline constexpr IntegerSetting duplicateProxyHours{"SETTING-TIME-DUPLICATE-PROXY", 2};
inline constexpr TextSetting serverTech{"SETTING-SERVER-TECH"};
inline constexpr TextSetting clientTech{"SETTING-CLIENT-TECH"};
inline constexpr TextSetting ipFormat{"SETTING-IP-FORMAT"};
inline constexpr IntegerSetting httpPort{"SETTING-HTTP-PORT", 10101};

// Secrets: never written to the settings file; the keys name their entries
// in the secrets store.
inline constexpr const char* authProxyPasswordKey = "PASSWORD-AUTH-PROXY";
inline constexpr const char* accessTokenKey = service::saved::accessTokenKey;
inline constexpr const char* refreshTokenKey = service::saved::refreshTokenKey;

// Saved data.
inline constexpr TextSetting skipVersion{"KEY_SAVE_SKIP_VERSION"};
inline constexpr TextSetting nextVersionUpdate{"NEXT_VERSION_UPDATE"};
// Whose forwards the data file kept after an expired session holds.
inline constexpr TextSetting keptForwardsOwner{"KEY_SAVE_KEPT_FORWARDS_OWNER"};

// Names of the data store's cache files in the data folder (the service
// client owns them).
inline constexpr const char* userDataFile = service::saved::userDataFile;
inline constexpr const char* appVersionFile = service::saved::appVersionFile;
inline constexpr const char* proxyRefundFile = service::saved::proxyRefundFile;
inline constexpr const char* planFile = service::saved::planFile;

inline constexpr const char* defaultIpFormat = "127.0.0.1:%d";

}  // namespace zantaro::shell::settings
