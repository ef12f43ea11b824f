/*
 * Picks the one card each slot of the main window shows: slotCard scans kPopupCards in table order
 * and returns the first open card of that slot, and the other queries build on it.
 */
#include "home/popup_slots.h"

namespace zantaro::home {

Popup slotCard(const PopupFlags& flags, PopupSlot slot) {
    // A mark slot never shows a card, so isShown is false for every mark.
    if (slot == PopupSlot::Mark) return Popup::None;
    for (const PopupCard& row : kPopupCards) {
        if (row.slot == slot && flags.isOpen(row.card)) return row.card;
    }
    return Popup::None;
}

Popup accountSlot(const PopupFlags& flags) {
    return slotCard(flags, PopupSlot::Account);
}

Popup inputSlot(const PopupFlags& flags) {
    return slotCard(flags, PopupSlot::Input);
}

Popup updateSlot(const PopupFlags& flags) {
    return slotCard(flags, PopupSlot::Update);
}

bool settingsFailureShown(const PopupFlags& flags) {
    return flags.isOpen(Popup::SettingsFailure);
}

bool isShown(const PopupFlags& flags, Popup popup) {
    const PopupCard* row = popupCard(popup);
    // False for a card without a table row, and for an open card that an earlier open card of its
    // slot covers.
    return row && slotCard(flags, row->slot) == popup;
}

Popup frontCard(const PopupFlags& flags) {
    // The slots are listed back to front, the mark last.
    for (int slot = static_cast<int>(PopupSlot::Update); slot >= static_cast<int>(PopupSlot::Account); --slot) {
        const Popup card = slotCard(flags, static_cast<PopupSlot>(slot));
        if (card != Popup::None) return card;
    }
    return Popup::None;
}

bool anyShown(const PopupFlags& flags) {
    for (const PopupCard& row : kPopupCards) {
        if (row.slot != PopupSlot::Mark && flags.isOpen(row.card)) return true;
    }
    return false;
}

}  // namespace zantaro::home
