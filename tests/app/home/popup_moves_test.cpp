// What a press on the main window's popups leads to, as one table of
// (state, event) -> (state, effect): the controls that open a card, each
// card's close and main button, a tap beside it, and the presses that must
// change nothing (a covered card, a card not up, a control under a popup).
#include "home/popup_moves.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>

namespace zantaro::home {

// Failures name the flags that are set.
void PrintTo(const PopupFlags& f, std::ostream* os) {
    const std::pair<const char*, bool> flags[] = {
        {"isShowLogin", f.isShowLogin},
        {"isShowForward", f.isShowForward},
        {"isShowPopupLogout", f.isShowPopupLogout},
        {"isShowRequireLogin", f.isShowRequireLogin},
        {"isShowHistoryApi", f.isShowHistoryApi},
        {"showPopupShareCode", f.showPopupShareCode},
        {"showEditNote", f.showEditNote},
        {"showConfirmAutoRefresh", f.showConfirmAutoRefresh},
        {"showConfirmLanFormat", f.showConfirmLanFormat},
        {"showConfirmKillPort", f.showConfirmKillPort},
        {"isShowUpdate", f.isShowUpdate},
        {"isShowUpdateProcess", f.isShowUpdateProcess},
        {"isShowUpdateDone", f.isShowUpdateDone},
        {"showDownloadFail", f.showDownloadFail},
        {"isShowForceUpdate", f.isShowForceUpdate},
        {"onOpenAppError", f.onOpenAppError},
        {"onAppReady", f.onAppReady},
        {"isShowLoading", f.isShowLoading},
    };
    *os << "{";
    for (const auto& [name, set] : flags) {
        if (set) *os << " " << name;
    }
    *os << " checkAppAvailable=" << f.checkAppAvailable << " }";
}

namespace {

using F = PopupFlags;
using P = Popup;
using A = PopupAction;
using E = PopupEffect;

PopupFlags state(std::initializer_list<bool PopupFlags::*> set, int environment = AppAvailableState::none) {
    PopupFlags f;
    for (auto flag : set) f.*flag = true;
    f.checkAppAvailable = environment;
    return f;
}

struct MoveCase {
    const char* what;
    PopupFlags before;
    PopupEvent event;
    PopupFlags after;
    PopupEffect effect = E::None;
};

const PopupFlags none = state({});
const int failed = AppAvailableState::error;
const int checked = AppAvailableState::success;

const MoveCase kMoves[] = {
    // A control of the window opens its card.
    {"the account area's sign-in", none, {A::Open, P::SignIn}, state({&F::isShowLogin})},
    {"the bottom bar's forwarded ports", none, {A::Open, P::ForwardedPorts}, state({&F::isShowForward})},
    {"the account menu's sign-out", none, {A::Open, P::SignOut}, state({&F::isShowPopupLogout})},
    {"the API screen's sign-in request", none, {A::Open, P::RequireSignIn}, state({&F::isShowRequireLogin})},
    {"the API screen's history", none, {A::Open, P::ApiHistory}, state({&F::isShowHistoryApi})},
    {"the plan card's share code", none, {A::Open, P::ShareCode}, state({&F::showPopupShareCode})},
    {"the header's update", none, {A::Open, P::UpdateOffer}, state({&F::isShowUpdate})},
    {"a forced update's mark covers nothing",
     state({&F::isShowForceUpdate}),
     {A::Open, P::UpdateOffer},
     state({&F::isShowForceUpdate, &F::isShowUpdate})},
    // ... but never over a popup, and never a card the application opens itself.
    {"nothing opens over the note", state({&F::showEditNote}), {A::Open, P::ApiHistory}, state({&F::showEditNote})},
    {"nothing opens over the settings failure",
     state({&F::onOpenAppError}),
     {A::Open, P::RequireSignIn},
     state({&F::onOpenAppError})},
    {"nothing opens over the environment check", state({}, failed), {A::Open, P::SignIn}, state({}, failed)},
    {"the busy port opens only on a busy port", none, {A::Open, P::BusyPort}, none},
    {"the note opens only from a row", none, {A::Open, P::Note}, none},
    {"the environment check opens only when it failed", none, {A::Open, P::Environment}, none},
    {"no card", none, {A::Open, P::None}, none},

    // A card's close or cancel takes it away, uncovering the next of its slot.
    {"sign-in closed", state({&F::isShowLogin}), {A::Close, P::SignIn}, none},
    {"forwarded ports closed by their icon", state({&F::isShowForward}), {A::Close, P::ForwardedPorts}, none},
    {"sign-out cancelled", state({&F::isShowPopupLogout}), {A::Close, P::SignOut}, none},
    {"sign-in request cancelled", state({&F::isShowRequireLogin}), {A::Close, P::RequireSignIn}, none},
    {"history closed", state({&F::isShowHistoryApi}), {A::Close, P::ApiHistory}, none},
    {"share code cancelled",
     state({&F::showPopupShareCode, &F::showEditNote}),
     {A::Close, P::ShareCode},
     state({&F::showEditNote})},
    {"note cancelled", state({&F::showEditNote}), {A::Close, P::Note}, none},
    {"automatic refresh cancelled", state({&F::showConfirmAutoRefresh}), {A::Close, P::AutoRefresh}, none},
    {"the network warning cancelled drops its format",
     state({&F::showConfirmLanFormat}),
     {A::Close, P::LanFormat},
     none,
     E::DropLanFormat},
    {"busy port cancelled", state({&F::showConfirmKillPort}), {A::Close, P::BusyPort}, none},
    {"a failed check closed", state({}, failed), {A::Close, P::Environment}, none},
    {"a passed check closed", state({}, checked), {A::Close, P::Environment}, none},
    {"the settings failure's Exit quits",
     state({&F::onOpenAppError}),
     {A::Close, P::SettingsFailure},
     state({&F::onOpenAppError}),
     E::Quit},
    {"an offer closed", state({&F::isShowUpdate}), {A::Close, P::UpdateOffer}, none},
    {"a forced offer's stand-in closes too",
     state({&F::isShowUpdate, &F::isShowForceUpdate}),
     {A::Close, P::UpdateOffer},
     state({&F::isShowForceUpdate})},
    {"a download closed by hand fails",
     state({&F::isShowUpdateProcess}),
     {A::Close, P::UpdateProgress},
     state({&F::showDownloadFail})},
    {"the downloaded card closed", state({&F::isShowUpdateDone}), {A::Close, P::UpdateDone}, none},
    {"a failure closed", state({&F::showDownloadFail}), {A::Close, P::DownloadFailed}, none},
    {"a forced update's failure stays",
     state({&F::showDownloadFail, &F::isShowForceUpdate}),
     {A::Close, P::DownloadFailed},
     state({&F::showDownloadFail, &F::isShowForceUpdate})},

    // A card's main button.
    {"sign-out confirmed", state({&F::isShowPopupLogout}), {A::Confirm, P::SignOut}, none, E::SignOut},
    {"the sign-in request leads to the sign-in card",
     state({&F::isShowRequireLogin}),
     {A::Confirm, P::RequireSignIn},
     state({&F::isShowLogin})},
    {"Try again after a settings failure waits behind the loading overlay",
     state({&F::onOpenAppError}),
     {A::Confirm, P::SettingsFailure},
     state({&F::isShowLoading}),
     E::RetryStartUp},
    {"a share code applied stays until the service agrees",
     state({&F::showPopupShareCode}),
     {A::Confirm, P::ShareCode},
     state({&F::showPopupShareCode}),
     E::ApplyShareCode},
    {"a note saved stays until the service agrees",
     state({&F::showEditNote}),
     {A::Confirm, P::Note},
     state({&F::showEditNote}),
     E::SaveNote},
    {"automatic refresh turned on",
     state({&F::showConfirmAutoRefresh}),
     {A::Confirm, P::AutoRefresh},
     none,
     E::EnableAutoRefresh},
    {"the network warning accepted saves its format",
     state({&F::showConfirmLanFormat}),
     {A::Confirm, P::LanFormat},
     none,
     E::SaveLanFormat},
    {"the busy port's Yes waits for the lookup",
     state({&F::showConfirmKillPort}),
     {A::Confirm, P::BusyPort},
     state({&F::showConfirmKillPort}),
     E::EndPortHolder},
    {"a card without a main button",
     state({&F::isShowForward}),
     {A::Confirm, P::ForwardedPorts},
     state({&F::isShowForward})},

    // A tap beside a card closes what may close so ...
    {"beside sign-out", state({&F::isShowPopupLogout}), {A::TapBeside, P::SignOut}, none},
    {"beside the sign-in request", state({&F::isShowRequireLogin}), {A::TapBeside, P::RequireSignIn}, none},
    {"beside the history", state({&F::isShowHistoryApi}), {A::TapBeside, P::ApiHistory}, none},
    {"beside the share code", state({&F::showPopupShareCode}), {A::TapBeside, P::ShareCode}, none},
    {"beside the note", state({&F::showEditNote}), {A::TapBeside, P::Note}, none},
    {"beside automatic refresh", state({&F::showConfirmAutoRefresh}), {A::TapBeside, P::AutoRefresh}, none},
    {"beside the network warning",
     state({&F::showConfirmLanFormat}),
     {A::TapBeside, P::LanFormat},
     none,
     E::DropLanFormat},
    {"beside the busy port", state({&F::showConfirmKillPort}), {A::TapBeside, P::BusyPort}, none},
    {"beside the environment check", state({}, failed), {A::TapBeside, P::Environment}, none},
    {"beside an offer", state({&F::isShowUpdate}), {A::TapBeside, P::UpdateOffer}, none},
    {"beside the downloaded card", state({&F::isShowUpdateDone}), {A::TapBeside, P::UpdateDone}, none},
    {"beside a failure", state({&F::showDownloadFail}), {A::TapBeside, P::DownloadFailed}, none},
    // ... and leaves up what must stay.
    {"the sign-in card fills the window",
     state({&F::isShowLogin}),
     {A::TapBeside, P::SignIn},
     state({&F::isShowLogin})},
    {"the forwarded ports keep a test under way",
     state({&F::isShowForward}),
     {A::TapBeside, P::ForwardedPorts},
     state({&F::isShowForward})},
    {"the settings failure leaves by its buttons",
     state({&F::onOpenAppError}),
     {A::TapBeside, P::SettingsFailure},
     state({&F::onOpenAppError})},
    {"a download runs on",
     state({&F::isShowUpdateProcess}),
     {A::TapBeside, P::UpdateProgress},
     state({&F::isShowUpdateProcess})},
    {"a forced offer stays",
     state({&F::isShowUpdate, &F::isShowForceUpdate}),
     {A::TapBeside, P::UpdateOffer},
     state({&F::isShowUpdate, &F::isShowForceUpdate})},
    {"a forced update's failure stays",
     state({&F::showDownloadFail, &F::isShowForceUpdate}),
     {A::TapBeside, P::DownloadFailed},
     state({&F::showDownloadFail, &F::isShowForceUpdate})},

    // Only the card on show answers.
    {"a card covered in its slot",
     state({&F::isShowLogin, &F::isShowRequireLogin}),
     {A::Confirm, P::RequireSignIn},
     state({&F::isShowLogin, &F::isShowRequireLogin})},
    {"a sign-out not up signs nobody out", none, {A::Confirm, P::SignOut}, none},
    {"a settings failure gone quits nothing",
     state({&F::onOpenAppError, &F::onAppReady}),
     {A::Close, P::SettingsFailure},
     state({&F::onOpenAppError, &F::onAppReady})},
    {"a network warning not up drops nothing", none, {A::TapBeside, P::LanFormat}, none},
    {"an environment check not up", none, {A::Close, P::Environment}, none},
    {"no card at all", state({&F::showEditNote}), {A::Close, P::None}, state({&F::showEditNote})},
};

TEST(PopupMoves, EachPressLeadsWhereTheTableSays) {
    for (const MoveCase& c : kMoves) {
        SCOPED_TRACE(c.what);
        const PopupMove move = nextPopups(c.before, c.event);
        EXPECT_EQ(move.next, c.after);
        EXPECT_EQ(move.effect, c.effect);
    }
}

// The loading overlay and the forced-update mark ride along untouched by
// every move that is not about them.
TEST(PopupMoves, AMoveKeepsWhatItIsNotAbout) {
    for (const MoveCase& c : kMoves) {
        SCOPED_TRACE(c.what);
        PopupFlags before = c.before;
        before.isShowLoading = true;
        before.isShowForceUpdate = true;
        const PopupMove move = nextPopups(before, c.event);
        EXPECT_TRUE(move.next.isShowLoading);
        EXPECT_TRUE(move.next.isShowForceUpdate);
    }
}

}  // namespace
}  // namespace zantaro::home
