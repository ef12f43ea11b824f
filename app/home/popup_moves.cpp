#include "home/popup_moves.h"

namespace zantaro::home {
namespace {

// The cards a control of the window opens; the others open on what the
// application learns (a failed check, a busy port, an update offer).
bool opensFromAControl(Popup popup) {
    switch (popup) {
        case Popup::SignIn:
        case Popup::ForwardedPorts:
        case Popup::SignOut:
        case Popup::RequireSignIn:
        case Popup::ApiHistory:
        case Popup::ShareCode:
        case Popup::UpdateOffer:
            return true;
        default:
            return false;
    }
}

// Cards that a tap beside them leaves up: the sign-in view fills the window,
// the forwarded ports must not lose a test under way to a stray tap, the
// settings failure leaves only by its buttons, a download only by its own
// outcome, and a forced update's offer and failure only when acted on.
bool holdsAgainstATapBeside(const PopupFlags& now, Popup popup) {
    switch (popup) {
        case Popup::SignIn:
        case Popup::ForwardedPorts:
        case Popup::SettingsFailure:
        case Popup::UpdateProgress:
            return true;
        case Popup::UpdateOffer:
        case Popup::DownloadFailed:
            return now.isShowForceUpdate;
        default:
            return false;
    }
}

PopupMove close(const PopupFlags& now, Popup popup) {
    PopupMove move{now};
    PopupFlags& next = move.next;
    switch (popup) {
        case Popup::Environment:
            next.checkAppAvailable = AppAvailableState::none;
            return move;
        case Popup::SettingsFailure:
            move.effect = PopupEffect::Quit;
            return move;
        case Popup::LanFormat:
            next.showConfirmLanFormat = false;
            move.effect = PopupEffect::DropLanFormat;
            return move;
        case Popup::UpdateProgress:
            // A download closed by hand is a failed one: its card says so.
            next.isShowUpdateProcess = false;
            next.showDownloadFail = true;
            return move;
        case Popup::DownloadFailed:
            if (now.isShowForceUpdate) return move;
            break;
        default:
            break;
    }
    if (auto flag = flagOf(popup)) next.*flag = false;
    return move;
}

PopupMove confirm(const PopupFlags& now, Popup popup) {
    PopupMove move{now};
    PopupFlags& next = move.next;
    switch (popup) {
        case Popup::SignOut:
            next.isShowPopupLogout = false;
            move.effect = PopupEffect::SignOut;
            break;
        case Popup::RequireSignIn:
            next.isShowRequireLogin = false;
            next.isShowLogin = true;
            break;
        case Popup::SettingsFailure:
            // "Try again": the loading overlay covers the window until the
            // start-up's requests answered.
            next.onOpenAppError = false;
            next.onAppReady = false;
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
            next.showConfirmAutoRefresh = false;
            move.effect = PopupEffect::EnableAutoRefresh;
            break;
        case Popup::LanFormat:
            next.showConfirmLanFormat = false;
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
    if (event.action == PopupAction::Open) {
        PopupMove move{now};
        // The content under a popup takes no input: nothing opens over one.
        if (opensFromAControl(event.popup) && !anyShown(now)) move.next.*flagOf(event.popup) = true;
        return move;
    }
    if (!isShown(now, event.popup)) return {now};
    switch (event.action) {
        case PopupAction::Close:
            return close(now, event.popup);
        case PopupAction::Confirm:
            return confirm(now, event.popup);
        case PopupAction::TapBeside:
            if (holdsAgainstATapBeside(now, event.popup)) return {now};
            return close(now, event.popup);
        case PopupAction::Open:
            break;
    }
    return {now};
}

}  // namespace zantaro::home
