// The main window's popups as one table: each card of `HomePopup`, in the
// order of its value, with the slot that draws it, whether a control of the
// window opens it and what a tap on the ground beside it and the Escape key
// do. Within a slot
// the table's order is the cards' precedence: the first one open is the one
// shown. Everything that reads a card (the popup state, the rules of its
// moves, the numbers and names QML hands over) goes through this table, so
// a card added to `HomePopup` and here is known to all of them.
#pragma once

#include "home/home_types.h"

#include <QString>

#include <array>
#include <cstddef>

namespace zantaro::home {

// The popup layer's slots, back to front.
enum class PopupSlot {
    Account,
    Environment,
    SettingsFailure,
    Input,
    BusyPort,
    Update,
    // Draws nothing: a state the cards of another slot read.
    Mark,
};

// What a tap on the dimmed ground beside a card, or Escape, does: closing
// is what the card's close icon or Cancel does.
enum class Dismiss {
    Closes,
    Holds,
    // Holds while the update is forced; closes otherwise.
    HoldsWhileForced,
};

struct PopupCard {
    Popup card;
    PopupSlot slot;
    // The others open on what the application learns (a failed check, a
    // busy port, an update offer, a note asked for from a row).
    bool opensFromAControl;
    Dismiss tapBeside;
    Dismiss escape;
};

inline constexpr PopupCard kPopupCards[] = {
    // It fills the window: a tap lands on it, never beside it.
    {Popup::SignIn, PopupSlot::Account, true, Dismiss::Holds, Dismiss::Closes},
    // A test of the ports under way is not lost to a stray tap; Escape is
    // asked for.
    {Popup::ForwardedPorts, PopupSlot::Account, true, Dismiss::Holds, Dismiss::Closes},
    {Popup::SignOut, PopupSlot::Account, true, Dismiss::Closes, Dismiss::Closes},
    {Popup::RequireSignIn, PopupSlot::Account, true, Dismiss::Closes, Dismiss::Closes},
    {Popup::ApiHistory, PopupSlot::Account, true, Dismiss::Closes, Dismiss::Closes},
    {Popup::Environment, PopupSlot::Environment, false, Dismiss::Closes, Dismiss::Closes},
    // Only its buttons leave it: its Cancel quits.
    {Popup::SettingsFailure, PopupSlot::SettingsFailure, false, Dismiss::Holds, Dismiss::Holds},
    {Popup::ShareCode, PopupSlot::Input, true, Dismiss::Closes, Dismiss::Closes},
    {Popup::Note, PopupSlot::Input, false, Dismiss::Closes, Dismiss::Closes},
    {Popup::AutoRefresh, PopupSlot::Input, false, Dismiss::Closes, Dismiss::Closes},
    {Popup::LanFormat, PopupSlot::Input, false, Dismiss::Closes, Dismiss::Closes},
    {Popup::BusyPort, PopupSlot::BusyPort, false, Dismiss::Closes, Dismiss::Closes},
    {Popup::UpdateOffer, PopupSlot::Update, true, Dismiss::HoldsWhileForced, Dismiss::HoldsWhileForced},
    // A download ends only by its own outcome.
    {Popup::UpdateProgress, PopupSlot::Update, false, Dismiss::Holds, Dismiss::Holds},
    {Popup::UpdateDone, PopupSlot::Update, false, Dismiss::Closes, Dismiss::Closes},
    {Popup::DownloadFailed, PopupSlot::Update, false, Dismiss::HoldsWhileForced, Dismiss::HoldsWhileForced},
    // A forced offer and its failure stay until acted on.
    {Popup::ForcedUpdate, PopupSlot::Mark, false, Dismiss::Holds, Dismiss::Holds},
};

// One entry per card, `Popup::None` aside.
inline constexpr std::size_t kPopupCount = std::size(kPopupCards) + 1;

constexpr bool popupCardsInOrder() {
    for (std::size_t i = 0; i < std::size(kPopupCards); ++i) {
        if (static_cast<std::size_t>(kPopupCards[i].card) != i + 1) return false;
    }
    return true;
}
static_assert(popupCardsInOrder(), "kPopupCards lists every card in the order of its value");

// The row of `card`; null for `Popup::None`.
const PopupCard* popupCard(Popup card);
// A card named by QML or another module, by its number or by its name in
// `HomePopup` ("SignOut"); anything the table does not hold is none.
Popup cardOf(int card);
Popup cardNamed(const QString& name);
// The name of `card` in `HomePopup`, as cardNamed reads it; empty for none.
QString cardName(Popup card);

}  // namespace zantaro::home
