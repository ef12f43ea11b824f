// Which popup each stacked slot of the main window shows. A slot holds at
// most one card: the first of its flags that is set, in the order below, so
// clearing an upper flag uncovers the next card of the same slot.
#pragma once

#include "home/home_types.h"

namespace zantaro::home {

// All that decides the main window's popups: the window model's flags (named
// as its properties are) and the application-wide state of a failed start-up
// and of the loading overlay.
struct PopupFlags {
    bool isShowLogin = false;
    bool isShowForward = false;
    bool isShowPopupLogout = false;
    bool isShowRequireLogin = false;
    bool isShowHistoryApi = false;
    bool showPopupShareCode = false;
    bool showEditNote = false;
    bool showConfirmAutoRefresh = false;
    bool showConfirmLanFormat = false;
    bool showConfirmKillPort = false;
    bool isShowUpdate = false;
    bool isShowUpdateProcess = false;
    bool isShowUpdateDone = false;
    bool showDownloadFail = false;
    // A forced update: its offer and its failure stay until acted on.
    bool isShowForceUpdate = false;
    int checkAppAvailable = AppAvailableState::none;
    bool onOpenAppError = false;
    bool onAppReady = false;
    bool isShowLoading = false;

    bool operator==(const PopupFlags&) const = default;
};

// Each answers the card the slot shows, or `Popup::None`.
// Slot 1: sign-in, forwarded ports, sign-out, sign-in required, API history.
Popup accountSlot(const PopupFlags& flags);
// Slot 4: share code, note, automatic refresh, an address format that opens
// the local API to the network.
Popup inputSlot(const PopupFlags& flags);
// Slot 7: new version, download, downloaded, download failed.
Popup updateSlot(const PopupFlags& flags);
// Slot 3: the start-up settings could not be read, until the application is
// ready after all.
bool settingsFailureShown(const PopupFlags& flags);

// Whether `popup` is the card its slot shows now (not covered by another card
// of the same slot).
bool isShown(const PopupFlags& flags, Popup popup);
// Whether a popup covers the window's content; the toast, the refund message
// and the loading overlay do not.
bool anyShown(const PopupFlags& flags);

// The flag that holds `popup` open, or null for a card another state shows
// (the environment check, the settings failure) and for `Popup::None`.
bool PopupFlags::*flagOf(Popup popup);

}  // namespace zantaro::home
