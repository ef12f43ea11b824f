// Every setting, declared once: its key in the settings file, what a missing
// or unusable value reads as, the bounds a read keeps a stored value within
// and the rule its field on a screen applies to an edit. Readers, screens and
// the hand-over to the core take all of it from here, so a setting that only
// the application reads is a declaration here, its field on a screen and its
// reader. A setting the core receives also needs its road to the core: a
// group of `CoreSettings` (core_link/core_settings.h) whose `handToCore`
// reads it and makes the core's call, handed over at start
// (AppDelegate::applyCoreSettings, or SZantaroState::applyPortRange for the
// range's group) and after each change on the queue of core calls
// (runInCoreOrder); the core checks what it is handed against bounds of its
// own. (The Google client id is declared with sign-in, whose build sets its
// default.)
#pragma once

#include "service/saved_names.h"
#include "shell/base/l10n.h"
#include "shell/settings/setting_types.h"

namespace zantaro::shell::settings {

// The ports a TCP listener can be asked for.
inline constexpr Bounds tcpPorts{1, 65535};
// Seconds between automatic refreshes of a port, and how many there may be
// (-1: no limit).
inline constexpr Bounds refreshSeconds{1, 3000};
inline constexpr Bounds refreshCounts{-1, 999999};

// The field messages the string tables lack.
namespace texts {
inline const QString& refreshCountTooLow();
inline const QString& startPortPastPorts();
inline const QString& apiPortOutsidePorts();
}  // namespace texts

inline constexpr BoolSetting autoLaunch{"SETTING-AUTO-LAUNCH"};

// The range of forwarded ports. The local API may set any range of TCP
// ports; the settings screen takes any start port of them too, and at most
// 1000 ports. A negative count reads as 0, a range of no port.
inline constexpr IntegerSetting startPort{
    .key = "SETTING-START-PORT",
    .fallback = 60000,
    .bounds = tcpPorts,
    .field = {.highest = {tcpPorts.highest, PastLimit::cutTyped, &texts::startPortPastPorts}},
};
inline constexpr IntegerSetting limitPort{
    .key = "SETTING-LIMIT-PORT",
    .fallback = 20,
    .bounds = {0, tcpPorts.highest},
    .field = {.highest = {1000, PastLimit::becomesLimit, &L10n::Global::portNumberLimit}},
};

inline constexpr BoolSetting autoRefresh{"SETTING-AUTO-REFRESH"};
inline constexpr IntegerSetting refreshTime{
    .key = "SETTING-REFRESH-TIME",
    .fallback = 50,
    .bounds = refreshSeconds,
    .field = {.lowest = {refreshSeconds.lowest, PastLimit::becomesLimit, &L10n::Global::timeRefreshError},
              .highest = {refreshSeconds.highest, PastLimit::becomesLimit, &L10n::Global::timeRefreshLimit},
              .blankIsTooLow = true},
};
// Its default is 0 itself: a stored 0 is handed to the core as it is.
inline constexpr IntegerSetting limitRefresh{
    .key = "SETTING-LIMIT-REFRESH",
    .fallback = 0,
    .bounds = refreshCounts,
    .field = {.lowest = {refreshCounts.lowest, PastLimit::becomesLimit, &texts::refreshCountTooLow},
              .highest = {refreshCounts.highest, PastLimit::becomesLimit}},
};

inline constexpr BoolSetting authProxy{"SETTING-AUTH-PROXY"};
inline constexpr TextSetting authProxyUser{"USERNAME-AUTH-PROXY"};

inline constexpr BoolSetting duplicateProxy{"SETTING-DUPLICATE-PROXY"};
// The windows the drop-down offers, in hours.
inline constexpr qint64 duplicateWindows[] = {2, 4, 6};
inline constexpr IntegerSetting duplicateProxyHours{
    .key = "SETTING-TIME-DUPLICATE-PROXY",
    .fallback = 2,
    .bounds = {2, 6},
    .choices = duplicateWindows,
};

// The protocols: "sock" for SOCKS5, "http" for HTTP.
inline constexpr const char* socksTech = "sock";
inline constexpr const char* httpTech = "http";
inline constexpr const char* techs[] = {socksTech, httpTech};
inline constexpr TextSetting serverTech{"SETTING-SERVER-TECH", socksTech, techs};
inline constexpr TextSetting clientTech{"SETTING-CLIENT-TECH", httpTech, techs};

// Forwards take the older upstream protocol (a missing key: the new one).
// Only the hidden shortcuts of the main window set it, for one run: every
// start puts the new protocol back.
inline constexpr BoolSetting legacyProtocol{"SETTING-LEGACY-PROTOCOL"};

// The address forwarded ports and the local API serve on, "%d" standing for
// the port.
inline constexpr TextSetting ipFormat{"SETTING-IP-FORMAT", "127.0.0.1:%d"};

// The port of the local API. Its field keeps digits only and names a port
// only within the TCP ports.
inline constexpr IntegerSetting httpPort{
    .key = "SETTING-HTTP-PORT",
    .fallback = 10101,
    .bounds = tcpPorts,
    .field = {.lowest = {tcpPorts.lowest, PastLimit::namesNothing, &texts::apiPortOutsidePorts},
              .highest = {tcpPorts.highest, PastLimit::cutTyped, &texts::apiPortOutsidePorts},
              .digitsOnly = true},
};

// Secrets: never written to the settings file; the keys name their entries
// in the secrets store.
inline constexpr const char* authProxyPasswordKey = "PASSWORD-AUTH-PROXY";
inline constexpr const char* accessTokenKey = service::saved::accessTokenKey;
inline constexpr const char* refreshTokenKey = service::saved::refreshTokenKey;

// Saved data.
inline constexpr TextSetting skipVersion{"KEY_SAVE_SKIP_VERSION"};
inline constexpr TextSetting nextVersionUpdate{"NEXT_VERSION_UPDATE"};
// Whose forwards the one kept data file of an earlier version holds; read
// once, to give that file its owner's name as every kept file has now.
inline constexpr TextSetting keptForwardsOwner{"KEY_SAVE_KEPT_FORWARDS_OWNER"};

// Names of the data store's cache files in the data folder (the service
// client owns them).
inline constexpr const char* userDataFile = service::saved::userDataFile;
inline constexpr const char* appVersionFile = service::saved::appVersionFile;
inline constexpr const char* proxyRefundFile = service::saved::proxyRefundFile;
inline constexpr const char* planFile = service::saved::planFile;

namespace texts {

inline const QString& refreshCountTooLow() {
    static const QString text = QStringLiteral("Maximum refresh must be %1 or more").arg(refreshCounts.lowest);
    return text;
}

inline const QString& startPortPastPorts() {
    static const QString text = QStringLiteral("Start Port must be %1 or less").arg(tcpPorts.highest);
    return text;
}

inline const QString& apiPortOutsidePorts() {
    static const QString text =
        QStringLiteral("The API port must be a number from %1 to %2").arg(tcpPorts.lowest).arg(tcpPorts.highest);
    return text;
}

}  // namespace texts
}  // namespace zantaro::shell::settings
