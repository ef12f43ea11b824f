/*
 * Works out the popup state that follows a user's action, as a pure function. nextPopups finds the
 * card's row and treats Open on its own. It ignores any other action on a card that is not shown,
 * and sends Close, Confirm, a tap beside the card or Escape to close or confirm. For a tap or
 * Escape, the row's Dismiss rule decides first whether anything closes. Each move starts from a
 * copy of the current flags and carries at most one effect for the window's model.
 */
#include "home/popup_moves.h"

namespace zantaro::home {
namespace {

// HoldsWhileForced is the only rule that reads the state: it holds while ForcedUpdate is open.
bool holds(const PopupFlags& now, Dismiss rule) {
    switch (rule) {
        case Dismiss::Closes:
            return false;
        case Dismiss::Holds:
            return true;
        case Dismiss::HoldsWhileForced:
            return now.isOpen(Popup::ForcedUpdate);
    }
    // A value outside the three rules holds the card.
    return true;
}

PopupMove close(const PopupFlags& now, Popup popup) {
    PopupMove move{now};
    PopupFlags& next = move.next;
    switch (popup) {
        case Popup::Environment:
            next.environmentPassed = false;
            break;
        case Popup::SettingsFailure:
            move.effect = PopupEffect::Quit;
            // Returns before its flag is cleared: the card stays open while the Quit effect ends
            // the application.
            return move;
        case Popup::LanFormat:
            move.effect = PopupEffect::DropLanFormat;
            break;
        case Popup::UpdateProgress:
            // A download closed by hand is a failed one: its card says so.
            next.setOpen(Popup::DownloadFailed, true);
            break;
        case Popup::DownloadFailed:
            // While an update is forced, closing the failure card leaves the state as it is, with
            // no effect.
            if (now.isOpen(Popup::ForcedUpdate)) return move;
            break;
        default:
            break;
    }
    next.setOpen(popup, false);
    return move;
}

// ShareCode, Note and BusyPort keep their card open here; whether it closes is left to their
// effect, as confirmKillPort does for BusyPort.
PopupMove confirm(const PopupFlags& now, Popup popup) {
    PopupMove move{now};
    PopupFlags& next = move.next;
    switch (popup) {
        case Popup::SignOut:
            next.setOpen(Popup::SignOut, false);
            move.effect = PopupEffect::SignOut;
            break;
        case Popup::RequireSignIn:
            next.setOpen(Popup::RequireSignIn, false);
            next.setOpen(Popup::SignIn, true);
            break;
        case Popup::SettingsFailure:
            // "Try again": the loading overlay covers the window until the
            // start-up's requests answered.
            next.setOpen(Popup::SettingsFailure, false);
            next.isShowLoading = true;
            move.effect = PopupEffect::RetryStartUp;
            break;
        case Popup::ShareCode:
            move.effect = PopupEffect::ApplyShareCode;
            break;
        case Popup::Note:
            move.effect = PopupEffect::SaveNote;
            break;
        case Popup::AutoRefresh:
            next.setOpen(Popup::AutoRefresh, false);
            move.effect = PopupEffect::EnableAutoRefresh;
            break;
        case Popup::LanFormat:
            next.setOpen(Popup::LanFormat, false);
            move.effect = PopupEffect::SaveLanFormat;
            break;
        case Popup::BusyPort:
            move.effect = PopupEffect::EndPortHolder;
            break;
        default:
            break;
    }
    return move;
}

}  // namespace

PopupMove nextPopups(const PopupFlags& now, PopupEvent event) {
    const PopupCard* row = popupCard(event.popup);
    // None, or a number outside the table, gives the state unchanged with no effect.
    if (!row) return {now};
    if (event.action == PopupAction::Open) {
        PopupMove move{now};
        // The content under a popup takes no input: nothing opens over one.
        if (row->opensFromAControl && !anyShown(now)) move.next.setOpen(event.popup, true);
        return move;
    }
    // A card that is not shown, such as one open behind another card of its slot, answers nothing.
    if (!isShown(now, event.popup)) return {now};
    switch (event.action) {
        case PopupAction::Close:
            return close(now, event.popup);
        case PopupAction::Confirm:
            return confirm(now, event.popup);
        case PopupAction::TapBeside:
            if (holds(now, row->tapBeside)) return {now};
            return close(now, event.popup);
        case PopupAction::Escape:
            if (holds(now, row->escape)) return {now};
            return close(now, event.popup);
        case PopupAction::Open:
            break;
    }
    return {now};
}

}  // namespace zantaro::home
