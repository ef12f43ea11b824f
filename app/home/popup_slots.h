// Which popup each stacked slot of the main window shows. A slot holds at
// most one card: the first of its flags that is set, in the order below, so
// clearing an upper flag uncovers the next card of the same slot.
#pragma once

#include <QString>

namespace zantaro::home {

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
    bool isShowUpdate = false;
    bool isShowUpdateProcess = false;
    bool isShowUpdateDone = false;
    bool showDownloadFail = false;
};

// Each answers the name of the flag whose card the slot shows, or empty.
// Slot 1: sign-in, forwarded ports, sign-out, sign-in required, API history.
QString accountSlot(const PopupFlags& flags);
// Slot 4: share code, note, automatic refresh, an address format that opens
// the local API to the network.
QString inputSlot(const PopupFlags& flags);
// Slot 7: new version, download, downloaded, download failed.
QString updateSlot(const PopupFlags& flags);

}  // namespace zantaro::home
