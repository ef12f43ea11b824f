// What a press on the main window's popups leads to, as one table of
// (state, event) -> (state, effect): the controls that open a card, each
// card's close and main button, a tap beside it, Escape, and the presses that must
// change nothing (a covered card, a card not up, a control under a popup).
#include "home/popup_moves.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>

namespace zantaro::home {

// Failures name the cards that are open.
void PrintTo(const PopupFlags& f, std::ostream* os) {
    *os << "{";
    // Each row of kPopupCards names one card, so only cards with a row can print; Popup::None has
    // none and never appears. gtest calls this printer when an assertion on PopupFlags fails, so a
    // failed row lists the open cards by name instead of raw bytes.
    for (const PopupCard& row : kPopupCards) {
        if (f.isOpen(row.card)) *os << " " << cardName(row.card).toStdString();
    }
    // environmentPassed and isShowLoading are not cards and have no row, so they are printed on
    // their own. Without them, two states differing only in these bits would print identically.
    if (f.environmentPassed) *os << " environmentPassed";
    if (f.isShowLoading) *os << " isShowLoading";
    *os << " }";
}

namespace {

using P = Popup;
using A = PopupAction;
using E = PopupEffect;

// Builds the flags for one row: the listed cards open, plus the environment check taken from an
// AppAvailableState value. For example, state({}, failed) opens Environment with environmentPassed
// false, state({}, checked) opens it with environmentPassed true, and the default none leaves it
// closed.
PopupFlags state(std::initializer_list<Popup> open, int environment = AppAvailableState::none) {
    PopupFlags f;
    for (Popup card : open) f.setOpen(card, true);
    // The check card is open for any result other than none, so both a failure and a success put
    // it up.
    f.setOpen(Popup::Environment, environment != AppAvailableState::none);
    // Only success marks the check as passed. An error leaves the card open but not passed, which
    // is the case the "nothing opens over the environment check" row relies on.
    f.environmentPassed = environment == AppAvailableState::success;
    return f;
}

// Takes the flags by value and returns a copy with the loading overlay set, so a shared constant
// such as none is not altered. Rows use it where a move is expected to raise the overlay, as Try
// again after a settings failure does.
PopupFlags loading(PopupFlags f) {
    f.isShowLoading = true;
    return f;
}

// One row of the table: a description for the trace, the state before, the press, and the whole
// state and side effect expected after it.
struct MoveCase {
    const char* what;
    PopupFlags before;
    PopupEvent event;
    PopupFlags after;
    // Defaults to no effect, so rows that only move cards leave it out and still check that
    // nothing else happened.
    PopupEffect effect = E::None;
};

// The empty state: no card open, the environment check not up and no overlay. Many rows start or
// end here.
const PopupFlags none = state({});
// Short names for the two environment results the rows pass to state().
const int failed = AppAvailableState::error;
const int checked = AppAvailableState::success;

// Rows are grouped by press: opening, closing, the main button, a tap beside, Escape, and presses
// on cards not on show. Each row's after is compared whole, so a move that also opens or closes
// any other card fails. Rows whose after equals before record presses that must change nothing.
const MoveCase kMoves[] = {
    // A control of the window opens its card.
    {"the account area's sign-in", none, {A::Open, P::SignIn}, state({P::SignIn})},
    {"the bottom bar's forwarded ports", none, {A::Open, P::ForwardedPorts}, state({P::ForwardedPorts})},
    {"the account menu's sign-out", none, {A::Open, P::SignOut}, state({P::SignOut})},
    {"the API screen's sign-in request", none, {A::Open, P::RequireSignIn}, state({P::RequireSignIn})},
    {"the API screen's history", none, {A::Open, P::ApiHistory}, state({P::ApiHistory})},
    {"the plan card's share code", none, {A::Open, P::ShareCode}, state({P::ShareCode})},
    {"the header's update", none, {A::Open, P::UpdateOffer}, state({P::UpdateOffer})},
    {"a forced update's mark covers nothing",
     state({P::ForcedUpdate}),
     {A::Open, P::UpdateOffer},
     state({P::ForcedUpdate, P::UpdateOffer})},
    // ... but never over a popup, and never a card the application opens itself.
    {"nothing opens over the note", state({P::Note}), {A::Open, P::ApiHistory}, state({P::Note})},
    {"nothing opens over the settings failure",
     state({P::SettingsFailure}),
     {A::Open, P::RequireSignIn},
     state({P::SettingsFailure})},
    {"nothing opens over the environment check", state({}, failed), {A::Open, P::SignIn}, state({}, failed)},
    {"the busy port opens only on a busy port", none, {A::Open, P::BusyPort}, none},
    {"the note opens only from a row", none, {A::Open, P::Note}, none},
    {"the environment check opens only when it failed", none, {A::Open, P::Environment}, none},
    {"no card", none, {A::Open, P::None}, none},

    // A card's close or cancel takes it away, uncovering the next of its slot.
    {"sign-in closed", state({P::SignIn}), {A::Close, P::SignIn}, none},
    {"forwarded ports closed by their icon", state({P::ForwardedPorts}), {A::Close, P::ForwardedPorts}, none},
    {"sign-out cancelled", state({P::SignOut}), {A::Close, P::SignOut}, none},
    {"sign-in request cancelled", state({P::RequireSignIn}), {A::Close, P::RequireSignIn}, none},
    {"history closed", state({P::ApiHistory}), {A::Close, P::ApiHistory}, none},
    {"share code cancelled", state({P::ShareCode, P::Note}), {A::Close, P::ShareCode}, state({P::Note})},
    {"note cancelled", state({P::Note}), {A::Close, P::Note}, none},
    {"automatic refresh cancelled", state({P::AutoRefresh}), {A::Close, P::AutoRefresh}, none},
    {"the network warning cancelled drops its format",
     state({P::LanFormat}),
     {A::Close, P::LanFormat},
     none,
     E::DropLanFormat},
    {"busy port cancelled", state({P::BusyPort}), {A::Close, P::BusyPort}, none},
    {"a failed check closed", state({}, failed), {A::Close, P::Environment}, none},
    {"a passed check closed", state({}, checked), {A::Close, P::Environment}, none},
    {"the settings failure's Exit quits",
     state({P::SettingsFailure}),
     {A::Close, P::SettingsFailure},
     state({P::SettingsFailure}),
     E::Quit},
    {"an offer closed", state({P::UpdateOffer}), {A::Close, P::UpdateOffer}, none},
    {"a forced offer's stand-in closes too",
     state({P::UpdateOffer, P::ForcedUpdate}),
     {A::Close, P::UpdateOffer},
     state({P::ForcedUpdate})},
    {"a download closed by hand fails",
     state({P::UpdateProgress}),
     {A::Close, P::UpdateProgress},
     state({P::DownloadFailed})},
    {"the downloaded card closed", state({P::UpdateDone}), {A::Close, P::UpdateDone}, none},
    {"a failure closed", state({P::DownloadFailed}), {A::Close, P::DownloadFailed}, none},
    {"a forced update's failure stays",
     state({P::DownloadFailed, P::ForcedUpdate}),
     {A::Close, P::DownloadFailed},
     state({P::DownloadFailed, P::ForcedUpdate})},

    // A card's main button.
    {"sign-out confirmed", state({P::SignOut}), {A::Confirm, P::SignOut}, none, E::SignOut},
    {"the sign-in request leads to the sign-in card",
     state({P::RequireSignIn}),
     {A::Confirm, P::RequireSignIn},
     state({P::SignIn})},
    {"Try again after a settings failure waits behind the loading overlay",
     state({P::SettingsFailure}),
     {A::Confirm, P::SettingsFailure},
     loading(state({})),
     E::RetryStartUp},
    {"a share code applied stays until the service agrees",
     state({P::ShareCode}),
     {A::Confirm, P::ShareCode},
     state({P::ShareCode}),
     E::ApplyShareCode},
    {"a note saved stays until the service agrees",
     state({P::Note}),
     {A::Confirm, P::Note},
     state({P::Note}),
     E::SaveNote},
    {"automatic refresh turned on", state({P::AutoRefresh}), {A::Confirm, P::AutoRefresh}, none, E::EnableAutoRefresh},
    {"the network warning accepted saves its format",
     state({P::LanFormat}),
     {A::Confirm, P::LanFormat},
     none,
     E::SaveLanFormat},
    {"the busy port's Yes waits for the lookup",
     state({P::BusyPort}),
     {A::Confirm, P::BusyPort},
     state({P::BusyPort}),
     E::EndPortHolder},
    {"a card without a main button",
     state({P::ForwardedPorts}),
     {A::Confirm, P::ForwardedPorts},
     state({P::ForwardedPorts})},

    // A tap beside a card closes what may close so ...
    {"beside sign-out", state({P::SignOut}), {A::TapBeside, P::SignOut}, none},
    {"beside the sign-in request", state({P::RequireSignIn}), {A::TapBeside, P::RequireSignIn}, none},
    {"beside the history", state({P::ApiHistory}), {A::TapBeside, P::ApiHistory}, none},
    {"beside the share code", state({P::ShareCode}), {A::TapBeside, P::ShareCode}, none},
    {"beside the note", state({P::Note}), {A::TapBeside, P::Note}, none},
    {"beside automatic refresh", state({P::AutoRefresh}), {A::TapBeside, P::AutoRefresh}, none},
    {"beside the network warning", state({P::LanFormat}), {A::TapBeside, P::LanFormat}, none, E::DropLanFormat},
    {"beside the busy port", state({P::BusyPort}), {A::TapBeside, P::BusyPort}, none},
    {"beside the environment check", state({}, failed), {A::TapBeside, P::Environment}, none},
    {"beside an offer", state({P::UpdateOffer}), {A::TapBeside, P::UpdateOffer}, none},
    {"beside the downloaded card", state({P::UpdateDone}), {A::TapBeside, P::UpdateDone}, none},
    {"beside a failure", state({P::DownloadFailed}), {A::TapBeside, P::DownloadFailed}, none},
    // ... and leaves up what must stay.
    {"the sign-in card fills the window", state({P::SignIn}), {A::TapBeside, P::SignIn}, state({P::SignIn})},
    {"the forwarded ports keep a test under way",
     state({P::ForwardedPorts}),
     {A::TapBeside, P::ForwardedPorts},
     state({P::ForwardedPorts})},
    {"the settings failure leaves by its buttons",
     state({P::SettingsFailure}),
     {A::TapBeside, P::SettingsFailure},
     state({P::SettingsFailure})},
    {"a download runs on", state({P::UpdateProgress}), {A::TapBeside, P::UpdateProgress}, state({P::UpdateProgress})},
    {"a forced offer stays",
     state({P::UpdateOffer, P::ForcedUpdate}),
     {A::TapBeside, P::UpdateOffer},
     state({P::UpdateOffer, P::ForcedUpdate})},
    {"a forced update's failure stays",
     state({P::DownloadFailed, P::ForcedUpdate}),
     {A::TapBeside, P::DownloadFailed},
     state({P::DownloadFailed, P::ForcedUpdate})},

    // Escape closes as the card's close or Cancel does ...
    {"Escape on the sign-in card", state({P::SignIn}), {A::Escape, P::SignIn}, none},
    {"Escape on the forwarded ports", state({P::ForwardedPorts}), {A::Escape, P::ForwardedPorts}, none},
    {"Escape on sign-out", state({P::SignOut}), {A::Escape, P::SignOut}, none},
    {"Escape on the history", state({P::ApiHistory}), {A::Escape, P::ApiHistory}, none},
    {"Escape on the share code", state({P::ShareCode}), {A::Escape, P::ShareCode}, none},
    {"Escape on the note", state({P::Note}), {A::Escape, P::Note}, none},
    {"Escape on the network warning", state({P::LanFormat}), {A::Escape, P::LanFormat}, none, E::DropLanFormat},
    {"Escape on the busy port", state({P::BusyPort}), {A::Escape, P::BusyPort}, none},
    {"Escape on the environment check", state({}, failed), {A::Escape, P::Environment}, none},
    {"Escape on an offer", state({P::UpdateOffer}), {A::Escape, P::UpdateOffer}, none},
    {"Escape on the downloaded card", state({P::UpdateDone}), {A::Escape, P::UpdateDone}, none},
    // ... where closing only puts the card away.
    {"Escape never quits after a settings failure",
     state({P::SettingsFailure}),
     {A::Escape, P::SettingsFailure},
     state({P::SettingsFailure})},
    {"Escape leaves a download running",
     state({P::UpdateProgress}),
     {A::Escape, P::UpdateProgress},
     state({P::UpdateProgress})},
    {"Escape leaves a forced offer",
     state({P::UpdateOffer, P::ForcedUpdate}),
     {A::Escape, P::UpdateOffer},
     state({P::UpdateOffer, P::ForcedUpdate})},
    {"Escape on a card covered in its slot",
     state({P::SignIn, P::RequireSignIn}),
     {A::Escape, P::RequireSignIn},
     state({P::SignIn, P::RequireSignIn})},

    // Only the card on show answers.
    {"a card covered in its slot",
     state({P::SignIn, P::RequireSignIn}),
     {A::Confirm, P::RequireSignIn},
     state({P::SignIn, P::RequireSignIn})},
    {"a sign-out not up signs nobody out", none, {A::Confirm, P::SignOut}, none},
    {"a settings failure not up quits nothing", none, {A::Close, P::SettingsFailure}, none},
    {"a network warning not up drops nothing", none, {A::TapBeside, P::LanFormat}, none},
    {"an environment check not up", none, {A::Close, P::Environment}, none},
    {"no card at all", state({P::Note}), {A::Close, P::None}, state({P::Note})},
};

// Runs every row through nextPopups and checks both the resulting flags and the effect. A row can
// pass on flags yet fail on effect, as closing the network warning must also drop its format.
TEST(PopupMoves, EachPressLeadsWhereTheTableSays) {
    for (const MoveCase& c : kMoves) {
        // Names the failing row by its description; together with PrintTo above, a failure shows
        // which press went wrong and which cards were open.
        SCOPED_TRACE(c.what);
        // Each row is evaluated on its own with no state carried over, so the order of rows in the
        // table does not matter.
        const PopupMove move = nextPopups(c.before, c.event);
        EXPECT_EQ(move.next, c.after);
        EXPECT_EQ(move.effect, c.effect);
    }
}

// The loading overlay and the forced-update mark ride along untouched by
// every move that is not about them.
TEST(PopupMoves, AMoveKeepsWhatItIsNotAbout) {
    // Replays the same rows with the overlay and the forced-update mark added to the starting
    // state. Only those two flags are checked afterwards, because adding the mark changes what
    // some presses do. For example, closing an offer with the mark set leaves the mark open rather
    // than clearing everything, so the rows' own after states would no longer hold.
    for (const MoveCase& c : kMoves) {
        SCOPED_TRACE(c.what);
        PopupFlags before = c.before;
        before.isShowLoading = true;
        // Setting the mark on every row also covers rows that already set it. setOpen to true on a
        // card that is already open leaves the state as it was.
        before.setOpen(P::ForcedUpdate, true);
        const PopupMove move = nextPopups(before, c.event);
        // The overlay must survive every move, including Try again, whose expected after already
        // sets it. No press in the table clears it.
        EXPECT_TRUE(move.next.isShowLoading);
        // The mark is never removed by a press, even closing an offer or a download failure. In
        // those rows the mark is exactly what the card leaves behind.
        EXPECT_TRUE(move.next.isOpen(P::ForcedUpdate));
    }
}

}  // namespace
}  // namespace zantaro::home
