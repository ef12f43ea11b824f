// What a user's hand on the main window's popups leads to: a window control
// that opens a card, a card's close or cancel, its main button, a tap on the
// dimmed ground beside it, the Escape key. A pure function of the popups' state, so the rules
// read (and are tested) as one table; the window's model applies the next
// state and carries out the effect that goes with it.
#pragma once

#include "home/popup_slots.h"

namespace zantaro::home {

enum class PopupAction {
    // A control of the window asks for the card.
    Open,
    // The card's close icon, its Cancel (or "Exit"), or the view it holds
    // closing itself.
    Close,
    // The card's main button.
    Confirm,
    // A tap on the dimmed ground around the card.
    TapBeside,
    // The Escape key, which the card in front hears.
    Escape,
};

struct PopupEvent {
    PopupAction action;
    Popup popup;
};

// The work beyond the popups' state that a move asks of the window's model.
enum class PopupEffect {
    None,
    SignOut,
    // The start-up's settings are asked for again.
    RetryStartUp,
    // The application quits as closing the window does.
    Quit,
    ApplyShareCode,
    SaveNote,
    EnableAutoRefresh,
    // The address format waiting behind the network warning is saved, or
    // dropped.
    SaveLanFormat,
    DropLanFormat,
    // The program that holds the busy port is ended, once it is known.
    EndPortHolder,
};

struct PopupMove {
    PopupFlags next;
    PopupEffect effect = PopupEffect::None;

    bool operator==(const PopupMove&) const = default;
};

// The state after `event`, and what else it asks for. Only the card on show
// answers a close, a confirmation, a tap beside it or Escape; a control opens a card
// only while no popup covers the window.
PopupMove nextPopups(const PopupFlags& now, PopupEvent event);

}  // namespace zantaro::home
