// The names under which the application's parts tell each other about
// events, and the keys of the information that goes with them.
#pragma once

#include <array>

namespace zantaro::shell::notification {

inline constexpr const char* onRefreshListProxy = "onRefreshListProxy";
inline constexpr const char* onTapAnyWhere = "onTapAnyWhere";
inline constexpr const char* portStateUpdate = "portStateUpdate";
inline constexpr const char* onLogout = "onLogout";
inline constexpr const char* onLogin = "onLogin";
inline constexpr const char* onChangeLocalIP = "onChangeLocalIP";
inline constexpr const char* onRefreshUserInfo = "onRefreshUserInfo";
inline constexpr const char* onRefreshUserIp = "onRefreshUserIp";
inline constexpr const char* onUpdateListIp = "onUpdateListIp";
inline constexpr const char* needShowAlert = "needShowAlert";
inline constexpr const char* needLogin = "needLogin";
inline constexpr const char* onShowUpdate = "onShowUpdate";
inline constexpr const char* isShowForceUpdate = "isShowForceUpdate";
inline constexpr const char* downloadDone = "downloadDone";
inline constexpr const char* downloadFail = "downloadFail";
inline constexpr const char* onShowUpdateDone = "onShowUpdateDone";
inline constexpr const char* onRefreshPlanError = "onRefreshPlanError";
inline constexpr const char* onGetPlanSuccess = "onGetPlanSuccess";
inline constexpr const char* onRefreshProxy = "onRefreshProxy";
inline constexpr const char* onRefundDone = "onRefundDone";
inline constexpr const char* onRefundFail = "onRefundFail";
inline constexpr const char* onRefreshIPS = "onRefreshIPS";
inline constexpr const char* onRefreshPromotion = "onRefreshPromotion";
inline constexpr const char* onConfirmKillPort = "onConfirmKillPort";
inline constexpr const char* onShowEditNote = "onShowEditNote";
inline constexpr const char* onUpdateFavoriteNote = "onUpdateFavoriteNote";
inline constexpr const char* needRefreshToday = "needRefreshToday";
inline constexpr const char* onEnableAutoRefresh = "onEnableAutoRefresh";
inline constexpr const char* enableAutoRefresh = "enableAutoRefresh";

// Every name, in the order above.
inline constexpr std::array allNames{
    onRefreshListProxy,
    onTapAnyWhere,
    portStateUpdate,
    onLogout,
    onLogin,
    onChangeLocalIP,
    onRefreshUserInfo,
    onRefreshUserIp,
    onUpdateListIp,
    needShowAlert,
    needLogin,
    onShowUpdate,
    isShowForceUpdate,
    downloadDone,
    downloadFail,
    onShowUpdateDone,
    onRefreshPlanError,
    onGetPlanSuccess,
    onRefreshProxy,
    onRefundDone,
    onRefundFail,
    onRefreshIPS,
    onRefreshPromotion,
    onConfirmKillPort,
    onShowEditNote,
    onUpdateFavoriteNote,
    needRefreshToday,
    onEnableAutoRefresh,
    enableAutoRefresh,
};

// Keys of the information that travels with a notification.
namespace key {
inline constexpr const char* msg = "msg";
inline constexpr const char* type = "type";
inline constexpr const char* portKill = "portKill";
inline constexpr const char* proxyId = "proxyId";
inline constexpr const char* message = "message";
inline constexpr const char* proxyModel = "proxyModel";
// With "onConfirmKillPort": the forward that waits for the port, if any.
inline constexpr const char* requestId = "requestId";
// With "portStateUpdate": the core's word on older forwards it ended, each
// with where its proxy went ("60003 (its proxy went to 60010)").
inline constexpr const char* endedForwards = "endedForwards";
}  // namespace key

}  // namespace zantaro::shell::notification
