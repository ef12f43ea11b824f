#include "home/popup_slots.h"

#include <initializer_list>

namespace zantaro::home {
namespace {

// Each slot's chain, front card first.
constexpr std::initializer_list<Popup> kAccountChain = {Popup::SignIn, Popup::ForwardedPorts, Popup::SignOut,
                                                        Popup::RequireSignIn, Popup::ApiHistory};
constexpr std::initializer_list<Popup> kInputChain = {Popup::ShareCode, Popup::Note, Popup::AutoRefresh,
                                                      Popup::LanFormat};
constexpr std::initializer_list<Popup> kUpdateChain = {Popup::UpdateOffer, Popup::UpdateProgress, Popup::UpdateDone,
                                                       Popup::DownloadFailed};

Popup firstSet(const PopupFlags& flags, std::initializer_list<Popup> chain) {
    for (Popup card : chain) {
        if (flags.*flagOf(card)) return card;
    }
    return Popup::None;
}

bool inChain(Popup popup, std::initializer_list<Popup> chain) {
    for (Popup card : chain) {
        if (card == popup) return true;
    }
    return false;
}

}  // namespace

bool PopupFlags::*flagOf(Popup popup) {
    switch (popup) {
        case Popup::SignIn:
            return &PopupFlags::isShowLogin;
        case Popup::ForwardedPorts:
            return &PopupFlags::isShowForward;
        case Popup::SignOut:
            return &PopupFlags::isShowPopupLogout;
        case Popup::RequireSignIn:
            return &PopupFlags::isShowRequireLogin;
        case Popup::ApiHistory:
            return &PopupFlags::isShowHistoryApi;
        case Popup::ShareCode:
            return &PopupFlags::showPopupShareCode;
        case Popup::Note:
            return &PopupFlags::showEditNote;
        case Popup::AutoRefresh:
            return &PopupFlags::showConfirmAutoRefresh;
        case Popup::LanFormat:
            return &PopupFlags::showConfirmLanFormat;
        case Popup::BusyPort:
            return &PopupFlags::showConfirmKillPort;
        case Popup::UpdateOffer:
            return &PopupFlags::isShowUpdate;
        case Popup::UpdateProgress:
            return &PopupFlags::isShowUpdateProcess;
        case Popup::UpdateDone:
            return &PopupFlags::isShowUpdateDone;
        case Popup::DownloadFailed:
            return &PopupFlags::showDownloadFail;
        case Popup::None:
        case Popup::Environment:
        case Popup::SettingsFailure:
            break;
    }
    return nullptr;
}

Popup accountSlot(const PopupFlags& flags) {
    return firstSet(flags, kAccountChain);
}

Popup inputSlot(const PopupFlags& flags) {
    return firstSet(flags, kInputChain);
}

Popup updateSlot(const PopupFlags& flags) {
    return firstSet(flags, kUpdateChain);
}

bool settingsFailureShown(const PopupFlags& flags) {
    return flags.onOpenAppError && !flags.onAppReady;
}

bool isShown(const PopupFlags& flags, Popup popup) {
    if (inChain(popup, kAccountChain)) return accountSlot(flags) == popup;
    if (inChain(popup, kInputChain)) return inputSlot(flags) == popup;
    if (inChain(popup, kUpdateChain)) return updateSlot(flags) == popup;
    switch (popup) {
        case Popup::Environment:
            return flags.checkAppAvailable != AppAvailableState::none;
        case Popup::SettingsFailure:
            return settingsFailureShown(flags);
        case Popup::BusyPort:
            return flags.showConfirmKillPort;
        default:
            return false;
    }
}

bool anyShown(const PopupFlags& flags) {
    return accountSlot(flags) != Popup::None || inputSlot(flags) != Popup::None || updateSlot(flags) != Popup::None ||
           isShown(flags, Popup::Environment) || isShown(flags, Popup::SettingsFailure) ||
           isShown(flags, Popup::BusyPort);
}

}  // namespace zantaro::home
