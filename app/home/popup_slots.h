// Which popup each slot of the main window shows. A slot holds at most one
// card: the first one open in the table's order (popup_cards.h), so closing
// an upper card uncovers the next card of the same slot.
#pragma once

#include "home/popup_cards.h"

#include <array>

namespace zantaro::home {

// All that decides the main window's popups: which cards are open (the
// settings failure as the application-wide state of a failed start-up has
// it), what the environment check found and whether the loading overlay
// covers the window.
struct PopupFlags {
    std::array<bool, kPopupCount> open{};
    // What the environment card says while it is open.
    bool environmentPassed = false;
    bool isShowLoading = false;

    bool isOpen(Popup card) const { return open[static_cast<std::size_t>(cardOf(card))]; }
    void setOpen(Popup card, bool shown) {
        if (cardOf(card) != Popup::None) open[static_cast<std::size_t>(card)] = shown;
    }

    bool operator==(const PopupFlags&) const = default;
};

// The card `slot` shows, or `Popup::None`. Account: sign-in, forwarded ports,
// sign-out, sign-in required, API history. Input: share code, note,
// automatic refresh, an address format that opens the local API to the
// network. Update: new version, download, downloaded, download failed.
Popup slotCard(const PopupFlags& flags, PopupSlot slot);
Popup accountSlot(const PopupFlags& flags);
Popup inputSlot(const PopupFlags& flags);
Popup updateSlot(const PopupFlags& flags);
// The start-up settings could not be read (until the application is ready
// after all).
bool settingsFailureShown(const PopupFlags& flags);

// Whether `popup` is the card its slot shows now (not covered by another card
// of the same slot). A mark is never shown.
bool isShown(const PopupFlags& flags, Popup popup);
// The card shown in the frontmost slot that shows one, or `Popup::None`.
Popup frontCard(const PopupFlags& flags);
// Whether a popup covers the window's content; the toast, the refund message
// and the loading overlay do not.
bool anyShown(const PopupFlags& flags);

}  // namespace zantaro::home
