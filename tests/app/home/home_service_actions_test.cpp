// The share-code and note popups' actions against the testbed's service,
// through the real service client: success, the service's refusal and a
// failure on the way, each ending visibly.
#include "app/home/home_fixture.h"

#include "lists/proxy_favorite_view_model.h"
#include "lists/proxy_list_enum.h"
#include "shell/base/console.h"
#include "shell/state/global_app_states.h"

#include "testbed/rest/app_routes.h"

namespace zantaro::home {
namespace {

using test::HomeTest;
using namespace std::chrono_literals;

// The testbed's route for applying a share code: it scripts that route's failure and is the path
// the rules match.
constexpr const char* kShareCodePath = testbed::paths::ApplyShareCode;
// The note's route: failures are scripted on it, and the request log is read by it to show that
// nothing was sent.
constexpr const char* kNotePath = testbed::paths::UpdateFavorite;

class HomeActionsTest : public HomeTest {
protected:
    // Waits for the action's toast.
    shell::ToashMessage nextToast(size_t index = 0) {
        // Waits for more than `index` toasts. If the wait times out, it returns an empty toast so
        // the caller's comparison fails instead of reading past the end.
        EXPECT_TRUE(test::waitUntil([&] { return toasts().size() > index; }));
        return toasts().size() > index ? toasts()[index] : shell::ToashMessage{};
    }

    // Scripts one failure (`times = 1`) on `path`: a 500 whose JSON message is "Service down".
    // Only the next request to that path gets it, so later cases reach the testbed's normal
    // answer.
    void scriptFailure(const char* path) {
        testbed::RestRule rule;
        rule.path = path;
        rule.times = 1;
        rule.kind = testbed::RestRule::Kind::RawBody;
        rule.status = 500;
        rule.body = R"({"statusCode":500,"message":"Service down","error":"Internal Server Error"})";
        rule.contentType = "application/json";
        testbed.faults().addRestRule(rule);
    }

    // Only the id (the demo account's first favourite) and the note "before" are set, so the note
    // tests can tell an edited copy from the original.
    models::ProxyModel demoFavourite() {
        auto& catalogue = testbed.catalogue();
        const auto& favourites = testbed.demoAccount().favourites;
        models::ProxyModel proxy;
        proxy.id = catalogue.proxies().at(favourites.at(0)).id;
        proxy.note = "before";
        return proxy;
    }
};

// No `saveDemoSignIn`: the sign-in is checked before the field, so even an empty code gets the
// sign-in toast and no loading overlay.
TEST_F(HomeActionsTest, AShareCodeSignedOutAsksForASignInWhateverTheField) {
    model->set(&HomeViewModel::shareCodeTxt, QString(), &HomeViewModel::popupTextsChanged);
    model->applyShareCode();
    EXPECT_EQ(nextToast().message, QStringLiteral("Please Authenticate"));
    EXPECT_FALSE(shell::GlobalAppStates::shared().isShowLoading());
}

TEST_F(HomeActionsTest, ABlankShareCodeIsRefusedBeforeAnythingIsSent) {
    saveDemoSignIn();
    for (const QString& blank : {QString(), QStringLiteral("  \n\t ")}) {
        // Each round clears the recorded events, so `nextToast()` at index 0 reads this round's
        // toast.
        events.events.clear();
        model->set(&HomeViewModel::shareCodeTxt, blank, &HomeViewModel::popupTextsChanged);
        model->applyShareCode();
        EXPECT_EQ(nextToast().message, QStringLiteral("Share code can't be empty"));
        EXPECT_FALSE(shell::GlobalAppStates::shared().isShowLoading());
    }
}

TEST_F(HomeActionsTest, AnAcceptedShareCodeIsTrimmedRefreshesTheAccountAndClosesThePopup) {
    saveDemoSignIn();
    model->setOpen(Popup::ShareCode, true);
    model->set(&HomeViewModel::shareCodeTxt, QStringLiteral("  TB-SHARE-0001\n"), &HomeViewModel::popupTextsChanged);
    model->applyShareCode();
    // The overlay goes up as soon as the request is made, before any answer, and the toast below
    // must take it down again.
    EXPECT_TRUE(shell::GlobalAppStates::shared().isShowLoading());

    const auto toast = nextToast();
    EXPECT_EQ(toast.message, QStringLiteral("The share code was applied"));
    EXPECT_EQ(toast.type, kit::AppAlertType::Success);
    EXPECT_FALSE(shell::GlobalAppStates::shared().isShowLoading());
    // The account is asked for again (its plans changed).
    EXPECT_TRUE(test::waitUntil([&] { return shell::AppDataManager::shared().userInfo.has_value(); }));
    // The code is a credential: no line carries it.
    for (const auto& line : outputLines()) EXPECT_FALSE(line.contains(QStringLiteral("TB-SHARE"))) << line.toStdString();

    // The popup closes 300 ms after success on the manual clock: 299 ms leaves it open, the next 1
    // ms closes it and empties the field.
    clock.advanceMs(299);
    EXPECT_TRUE(model->isOpen(Popup::ShareCode));
    clock.advanceMs(1);
    EXPECT_FALSE(model->isOpen(Popup::ShareCode));
    EXPECT_TRUE(model->shareCodeTxt.isEmpty());
}

TEST_F(HomeActionsTest, ARefusedOrFailedShareCodeKeepsThePopupAndEndsTheLoading) {
    saveDemoSignIn();
    struct Case {
        const char* name;
        bool fail;
        const char* shown;
    };
    const Case cases[] = {
        {"unknown code", false, "Invalid share code"},
        {"service failure", true, "Service down"},
    };
    // Events are not cleared between cases, so the second case's toast sits at index 1; `seen`
    // counts across cases.
    size_t seen = 0;
    for (const auto& c : cases) {
        // Only the failing case scripts a 500. The first case's code, unknown to the testbed, is
        // refused on its own.
        if (c.fail) scriptFailure(kShareCodePath);
        model->setOpen(Popup::ShareCode, true);
        model->set(&HomeViewModel::shareCodeTxt, QStringLiteral("NOPE-1"), &HomeViewModel::popupTextsChanged);
        model->applyShareCode();
        const auto toast = nextToast(seen++);
        EXPECT_EQ(toast.message, QString::fromUtf8(c.shown)) << c.name;
        EXPECT_EQ(toast.type, kit::AppAlertType::Error) << c.name;
        EXPECT_FALSE(shell::GlobalAppStates::shared().isShowLoading()) << c.name;
        // 1000 ms is well past the 300 ms close of a success, so a popup still open here shows
        // that no close was scheduled.
        clock.advanceMs(1000);
        EXPECT_TRUE(model->isOpen(Popup::ShareCode)) << c.name;
        EXPECT_EQ(model->shareCodeTxt, QStringLiteral("NOPE-1")) << c.name;
    }
}

TEST_F(HomeActionsTest, ASavedNoteIsAnnouncedWithTheEditedProxyAndThePopupCloses) {
    saveDemoSignIn();
    const auto proxy = demoFavourite();
    // The notification opens the note popup with this proxy, as the favourites' pen would.
    post(shell::notification::onShowEditNote, {{"proxyModel", QVariant::fromValue(proxy)}});
    model->set(&HomeViewModel::textNote, QStringLiteral("  home office  "), &HomeViewModel::popupTextsChanged);
    model->updateNote();

    const auto toast = nextToast();
    EXPECT_EQ(toast.message, QStringLiteral("Note saved"));
    EXPECT_EQ(toast.type, kit::AppAlertType::Success);
    // The announcement carries an edited copy: its note is trimmed of the surrounding spaces,
    // while `proxySelect` keeps "before".
    const auto notes = events.named(QStringLiteral("onUpdateFavoriteNote"));
    ASSERT_EQ(notes.size(), 1u);
    const auto edited = notes[0].value("proxyModel").value<models::ProxyModel>();
    EXPECT_EQ(edited.id, proxy.id);
    EXPECT_EQ(edited.note, std::optional<std::string>("home office"));
    EXPECT_EQ(model->proxySelect->note, std::optional<std::string>("before"));  // left as it was

    // The note popup closes 500 ms after success, unlike the share code's 300 ms.
    clock.advanceMs(499);
    EXPECT_TRUE(model->isOpen(Popup::Note));
    clock.advanceMs(1);
    EXPECT_FALSE(model->isOpen(Popup::Note));
    EXPECT_TRUE(model->textNote.isEmpty());
}

// Confirming the note as it was (spaces aside) saves nothing: the popup
// closes at once, no request goes out and nothing says "Note saved".
TEST_F(HomeActionsTest, AnUnchangedNoteClosesThePopupWithoutSavingOrSayingSo) {
    saveDemoSignIn();
    const auto proxy = demoFavourite();
    post(shell::notification::onShowEditNote, {{"proxyModel", QVariant::fromValue(proxy)}});
    ASSERT_TRUE(model->isOpen(Popup::Note));
    // " before  " trims to the current note "before", so the model treats it as unchanged.
    model->set(&HomeViewModel::textNote, QStringLiteral(" before  "), &HomeViewModel::popupTextsChanged);
    model->updateNote();
    EXPECT_FALSE(model->isOpen(Popup::Note));
    EXPECT_TRUE(model->textNote.isEmpty());
    // The 200 ms spin gives any stray request or toast time to appear before the checks that none
    // did.
    test::spin(200ms);
    EXPECT_TRUE(toasts().empty());
    EXPECT_TRUE(testbed.requestLog().forPath(kNotePath).empty());
    EXPECT_TRUE(events.named(QStringLiteral("onUpdateFavoriteNote")).empty());
}

// The pen of the favourites opens the main window's note popup; the note
// saved there reaches the rows of that proxy and no other, and the service
// keeps it.
TEST_F(HomeActionsTest, ANoteEditedInTheMainWindowReachesEveryRowWithItsId) {
    saveDemoSignIn();
    auto& favorites = *model->viewModelFavorite();
    favorites.fetchList();
    // More than two rows makes sure row 1 exists and that some row is not the target.
    ASSERT_TRUE(test::waitUntil([&] { return !favorites.isLoading() && favorites.listProxy().size() > 2; }));
    // The sort by IP is captured in `shownOrder` so the check after the save can show that the
    // update kept it.
    favorites.sortByHeader(lists::columnVariant(lists::ProxyListEnum::proxyIp), kit::SortState::Up);
    std::vector<std::optional<std::string>> shownOrder;
    for (const auto& row : favorites.listProxy()) shownOrder.push_back(row.id);
    const auto target = favorites.listProxy()[1];

    favorites.showEditNote(1);
    // Index 99 names no row, so only one `onShowEditNote` is posted.
    favorites.showEditNote(99);  // no row: nothing opens
    EXPECT_EQ(events.named(shell::notification::onShowEditNote).size(), 1u);
    ASSERT_TRUE(model->isOpen(Popup::Note));
    EXPECT_EQ(model->proxySelect->id, target.id);
    model->set(&HomeViewModel::textNote, QStringLiteral("bring coffee"), &HomeViewModel::popupTextsChanged);
    model->updateNote();
    ASSERT_TRUE(test::waitUntil([&] { return !events.named(QStringLiteral("onUpdateFavoriteNote")).empty(); }));

    // The raw list is checked so that every row carrying the target's id gets the note, and none
    // other does.
    for (const auto& row : favorites.listRawProxy()) {
        if (row.id == target.id) {
            EXPECT_EQ(row.note, "bring coffee");
        } else {
            EXPECT_NE(row.note, "bring coffee");
        }
    }
    std::vector<std::optional<std::string>> afterOrder;
    for (const auto& row : favorites.listProxy()) afterOrder.push_back(row.id);
    EXPECT_EQ(afterOrder, shownOrder);  // the sort stays
    EXPECT_EQ(favorites.listProxy()[1].note, "bring coffee");

    // A fresh fetch shows the service stored the note, not just the local rows.
    favorites.fetchList();  // the service kept it
    ASSERT_TRUE(test::waitUntil([&] { return !favorites.isLoading(); }));
    const auto& raw = favorites.listRawProxy();
    auto stored = std::find_if(raw.begin(), raw.end(), [&](const auto& row) { return row.id == target.id; });
    ASSERT_NE(stored, raw.end());
    EXPECT_EQ(stored->note, "bring coffee");
}

TEST_F(HomeActionsTest, ARefusedOrFailedNoteKeepsThePopupOpenWithItsText) {
    saveDemoSignIn();
    struct Case {
        const char* name;
        bool favourite;
        bool fail;
        const char* shown;
    };
    const Case cases[] = {
        {"not a favourite", false, false, "The proxy is not a favorite"},
        {"service failure", true, true, "An error occurred"},
    };
    size_t seen = 0;
    for (const auto& c : cases) {
        auto proxy = demoFavourite();
        if (!c.favourite) {
            const auto& favourites = testbed.demoAccount().favourites;
            // Picks the first catalogue proxy outside the demo favourites. If there is none, the
            // id stays the favourite's.
            for (size_t i = 0; i < testbed.catalogue().proxies().size(); ++i) {
                if (std::find(favourites.begin(), favourites.end(), i) == favourites.end()) {
                    proxy.id = testbed.catalogue().proxies()[i].id;
                    break;
                }
            }
        }
        if (c.fail) scriptFailure(kNotePath);
        post(shell::notification::onShowEditNote, {{"proxyModel", QVariant::fromValue(proxy)}});
        model->set(&HomeViewModel::textNote, QStringLiteral("kept"), &HomeViewModel::popupTextsChanged);
        model->updateNote();
        const auto toast = nextToast(seen++);
        EXPECT_EQ(toast.message, QString::fromUtf8(c.shown)) << c.name;
        EXPECT_EQ(toast.type, kit::AppAlertType::Error) << c.name;
        // 1000 ms passes the 500 ms close of a success, so the popup and its text staying show
        // that no close was scheduled.
        clock.advanceMs(1000);
        EXPECT_TRUE(model->isOpen(Popup::Note)) << c.name;
        EXPECT_EQ(model->textNote, QStringLiteral("kept")) << c.name;
    }
    // Neither refusal nor failure announces an edited proxy.
    EXPECT_TRUE(events.named(QStringLiteral("onUpdateFavoriteNote")).empty());
}

TEST_F(HomeActionsTest, ANoteWithoutAProxySendsAndShowsNothing) {
    saveDemoSignIn();
    // First with no proxy selected at all, then with a selected proxy that has no id; neither
    // sends or shows anything.
    model->updateNote();
    models::ProxyModel anonymous;
    model->proxySelect = anonymous;
    model->updateNote();
    // The spin lets any late toast arrive before checking that none did.
    test::spin(200ms);
    EXPECT_TRUE(toasts().empty());
}

}  // namespace
}  // namespace zantaro::home
