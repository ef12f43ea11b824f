// The list screens' event routing without a window: which events make each
// screen fetch (a fetch shows as the list's loading state at once), the
// reload flags with and without a token, the gating by the selected menu
// item, the port updates, the Proxy list's time-out and the sign-out.
#include "app/lists/list_fixture.h"
#include "app/lists/proxy_rows.h"
#include "lists/list_screen_controller.h"
#include "lists/proxy_favorite_view_model.h"
#include "lists/proxy_list_view_model.h"
#include "lists/today_list_view_model.h"

#include "shell/base/app_events.h"
#include "shell/state/global_app_states.h"

#include "testbed/rest/app_routes.h"
#include "testbed/rest/service_routes.h"

#include <memory>

namespace zantaro::lists {
namespace {

using Screen = ListScreenController::Screen;
using shell::GlobalAppStates;
using testing::proxyRow;

// Gives each screen the label the SCOPED_TRACE lines use; the switch has no default, so a value
// outside the three enumerators falls through to "?".
const char* nameOf(Screen screen) {
    switch (screen) {
        case Screen::TodayList:
            return "Today";
        case Screen::Favorite:
            return "Favourites";
        case Screen::ProxyList:
            return "Proxies";
    }
    return "?";
}

// Each test starts from the shared list slate plus a stored sign-in and a ready application, so
// every screen's gates on both are open unless a test lowers one itself.
class ListScreen : public testing::ListTest {
protected:
    void SetUp() override {
        ListTest::SetUp();
        saveDemoSignIn();
        GlobalAppStates::shared().setOnAppReady(true);
    }

    // A screen with its own list, as the main window hands it over.
    void show(Screen screen) {
        // Each call makes a fresh list and a fresh controller, so a case in a loop starts with no
        // rows and no loading left from the case before it.
        switch (screen) {
            case Screen::TodayList:
                list = std::make_unique<TodayListViewModel>();
                break;
            case Screen::Favorite:
                list = std::make_unique<ProxyFavoriteViewModel>();
                break;
            case Screen::ProxyList:
                list = std::make_unique<ProxyListViewModel>();
                break;
        }
        // The manual clock goes on before the controller exists, so none of the list's delays can
        // run on its own during a test.
        useManualClock(*list);
        controller = std::make_unique<ListScreenController>(screen, list.get());
    }

    // Events go out on the shared AppEvents bus, the same path by which the controller hears them.
    static void post(const char* name, const QVariantMap& info = {}) {
        shell::AppEvents::shared().post(QString::fromLatin1(name), info);
    }

    // Builds the info a port update carries under "msg": port 20001 bound to proxy "bound"; the
    // tests below show that the Proxy list drops the row whose id equals originId, and that
    // std::nullopt drops none.
    static QVariantMap portUpdate(std::optional<std::string> originId) {
        models::PortStateUpdateObject update;
        update.index = 20001;
        update.proxyId = "bound";
        update.localAddress = "127.0.0.1:20001";
        update.originId = std::move(originId);
        return {{QStringLiteral("msg"), QVariant::fromValue(update)}};
    }

    // A fetch sets the list's loading state as soon as it starts, so no test has to wait for a
    // reply to see that a fetch happened.
    bool fetching() const { return list->isLoading(); }

    std::unique_ptr<ProxyTableViewModel> list;
    std::unique_ptr<ListScreenController> controller;
};

// One row of the routing table: the screen shown, the event posted, whether its controller is
// marked selected, and whether the list should be loading afterwards.
struct EventCase {
    Screen screen;
    const char* event;
    bool selected;
    bool fetches;
};

TEST_F(ListScreen, EachScreenFetchesOnlyOnTheEventsItFollows) {
    namespace names = shell::notification;
    // Sign-in reaches Today and Favourites, needRefreshToday only Today, and the plan and
    // refresh-proxy events only the Proxy list; onRefreshListProxy fetches on whichever screen is
    // selected; the last two rows show that being selected is not enough on its own.
    const EventCase cases[] = {
        {Screen::TodayList, names::onLogin, false, true},
        {Screen::Favorite, names::onLogin, false, true},
        {Screen::ProxyList, names::onLogin, false, false},
        {Screen::TodayList, names::needRefreshToday, false, true},
        {Screen::Favorite, names::needRefreshToday, false, false},
        {Screen::ProxyList, names::needRefreshToday, false, false},
        {Screen::TodayList, names::onRefreshListProxy, true, true},
        {Screen::TodayList, names::onRefreshListProxy, false, false},
        {Screen::Favorite, names::onRefreshListProxy, true, true},
        {Screen::Favorite, names::onRefreshListProxy, false, false},
        {Screen::ProxyList, names::onRefreshListProxy, true, true},
        {Screen::ProxyList, names::onRefreshListProxy, false, false},
        {Screen::ProxyList, names::onGetPlanSuccess, false, true},
        {Screen::TodayList, names::onGetPlanSuccess, false, false},
        {Screen::Favorite, names::onGetPlanSuccess, false, false},
        {Screen::ProxyList, names::onRefreshProxy, false, true},
        {Screen::TodayList, names::onRefreshProxy, false, false},
        {Screen::Favorite, names::onRefreshProxy, false, false},
        {Screen::TodayList, names::onUpdateFavoriteNote, true, false},
        {Screen::TodayList, names::portStateUpdate, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(nameOf(c.screen)) + " on " + c.event + (c.selected ? " (selected)" : ""));
        show(c.screen);
        controller->setIsSelected(c.selected);
        post(c.event);
        EXPECT_EQ(fetching(), c.fetches);
    }
}

// Only the flag of the screen that fetched goes down: Today's is cleared, while Favourites' stays
// raised for that screen to act on.
TEST_F(ListScreen, SignInClearsTheScreensReloadFlagBeforeItFetches) {
    auto& states = GlobalAppStates::shared();
    states.setNeedRefreshTotay(true);
    states.setNeedRefreshFavorite(true);
    show(Screen::TodayList);
    post(shell::notification::onLogin);
    EXPECT_FALSE(states.needRefreshTotay());
    EXPECT_TRUE(states.needRefreshFavorite());
}

// Each pass turns sign-in on, which is the change the screens react to, and then off again, so the
// next screen also sees it turn on; only the Proxy list fetches on it.
TEST_F(ListScreen, TheProxyListFetchesWhenSignInTurnsOnNotOff) {
    auto& states = GlobalAppStates::shared();
    states.setIsLogin(false);
    for (Screen screen : {Screen::TodayList, Screen::Favorite, Screen::ProxyList}) {
        SCOPED_TRACE(nameOf(screen));
        show(screen);
        states.setIsLogin(true);
        EXPECT_EQ(fetching(), screen == Screen::ProxyList);
        states.setIsLogin(false);
    }
}

// Before the application is ready, the Proxy list ignores plan replies, refresh-proxy events and
// appearing.
TEST_F(ListScreen, TheProxyListWaitsForTheApplicationBeforeItFetchesOnItsOwn) {
    GlobalAppStates::shared().setOnAppReady(false);
    for (const char* event : {shell::notification::onGetPlanSuccess, shell::notification::onRefreshProxy}) {
        SCOPED_TRACE(event);
        show(Screen::ProxyList);
        post(event);
        EXPECT_FALSE(fetching());
    }
    show(Screen::ProxyList);
    controller->appear();
    EXPECT_FALSE(fetching());
    // A refresh the user asked for does not wait.
    controller->setIsSelected(true);
    // A refresh posted to the selected screen fetches even though the application is still not
    // ready.
    post(shell::notification::onRefreshListProxy);
    EXPECT_TRUE(fetching());
}

// A start that settles on a kept plan says so by turning ready, with no plan
// reply: the empty proxy list loads then, and only the proxy list.
TEST_F(ListScreen, TheApplicationTurningReadyFetchesTheProxyListWhileItIsEmpty) {
    // Ready goes down before the screen is made and up after its rows are set, so the controller
    // sees ready turn on with the rows each case sets up.
    for (Screen screen : {Screen::ProxyList, Screen::TodayList, Screen::Favorite}) {
        for (bool empty : {true, false}) {
            SCOPED_TRACE(std::string(nameOf(screen)) + (empty ? ", empty" : ", with rows"));
            GlobalAppStates::shared().setOnAppReady(false);
            show(screen);
            if (!empty) list->setRowsForTesting({proxyRow(std::string("a"))});
            GlobalAppStates::shared().setOnAppReady(true);
            EXPECT_EQ(fetching(), screen == Screen::ProxyList && empty);
        }
    }
}

// A plan reply that arrives while rows are already shown keeps those rows and starts no fetch.
TEST_F(ListScreen, APlanReplyFetchesTheProxyListOnlyWhileItIsEmpty) {
    show(Screen::ProxyList);
    list->setRowsForTesting({proxyRow(std::string("a"))});
    post(shell::notification::onGetPlanSuccess);
    EXPECT_FALSE(fetching());
}

// flagRaised raises the shown screen's reload flag; fetches and flagAfter are the expected loading
// state and that flag after the screen appears.
struct AppearCase {
    Screen screen;
    bool flagRaised;
    bool signedIn;
    bool fetches;
    bool flagAfter;
};

TEST_F(ListScreen, TodayAndFavouritesReloadOnAppearingOnlyWhenFlaggedAndSignedIn) {
    // The flag is cleared when the screen fetches and kept when there is no sign-in, so a later
    // appearance with a sign-in still reloads; with no flag, appearing fetches nothing.
    const AppearCase cases[] = {
        {Screen::TodayList, true, true, true, false},   {Screen::TodayList, true, false, false, true},
        {Screen::TodayList, false, true, false, false}, {Screen::Favorite, true, true, true, false},
        {Screen::Favorite, true, false, false, true},   {Screen::Favorite, false, true, false, false},
    };
    auto& states = GlobalAppStates::shared();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(nameOf(c.screen)) + (c.flagRaised ? " flagged" : "") + (c.signedIn ? " signed in" : ""));
        if (c.signedIn) {
            saveDemoSignIn();
        } else {
            // Removing the access token is what counts as signed out here.
            shell::AppDataManager::shared().setAccessToken(std::nullopt);
        }
        // Only the shown screen's flag can be raised; the other one is set false, so a flag from
        // the previous case cannot reach this one.
        states.setNeedRefreshTotay(c.screen == Screen::TodayList && c.flagRaised);
        states.setNeedRefreshFavorite(c.screen == Screen::Favorite && c.flagRaised);
        show(c.screen);
        controller->appear();
        EXPECT_EQ(fetching(), c.fetches);
        const bool flag = c.screen == Screen::TodayList ? states.needRefreshTotay() : states.needRefreshFavorite();
        EXPECT_EQ(flag, c.flagAfter);
    }
}

TEST_F(ListScreen, TheProxyListFetchesOnAppearingWhenAskedToReloadOrEmpty) {
    show(Screen::ProxyList);
    controller->appear();
    EXPECT_TRUE(fetching()) << "an empty list fetches";

    show(Screen::ProxyList);
    list->setRowsForTesting({proxyRow(std::string("a"))});
    controller->appear();
    EXPECT_FALSE(fetching()) << "rows already shown are kept";

    // The cast holds because show(Screen::ProxyList) made this list a ProxyListViewModel.
    auto* proxies = static_cast<ProxyListViewModel*>(list.get());
    proxies->setOnReloadList(true);
    controller->appear();
    EXPECT_TRUE(fetching());
    EXPECT_TRUE(proxies->onReloadList()) << "the flag stays until the main window lowers it";
}

// A port update removes the row whose id matches originId and raises Today's reload flag, so Today
// reloads and shows the newly bound proxy.
TEST_F(ListScreen, APortUpdateDropsTheBoundProxyFromTheProxyListAndAsksTodayToReload) {
    auto& states = GlobalAppStates::shared();
    show(Screen::ProxyList);
    list->setRowsForTesting({proxyRow(std::string("a")), proxyRow(std::string("b"))});
    states.setNeedRefreshTotay(false);
    post(shell::notification::portStateUpdate, portUpdate(std::string("a")));
    EXPECT_EQ(testing::idsOf(list->listProxy()), std::vector<std::string>{"b"});
    EXPECT_TRUE(states.needRefreshTotay());

    states.setNeedRefreshTotay(false);
    post(shell::notification::portStateUpdate, portUpdate(std::nullopt));
    EXPECT_EQ(testing::idsOf(list->listProxy()), std::vector<std::string>{"b"});
    EXPECT_TRUE(states.needRefreshTotay()) << "without an origin Today still reloads";

    // Anything else under "msg" is not a port update.
    states.setNeedRefreshTotay(false);
    // A string under "msg", and a post with no info at all, change nothing: no row is removed and
    // Today's flag stays down.
    post(shell::notification::portStateUpdate, {{QStringLiteral("msg"), QStringLiteral("b")}});
    post(shell::notification::portStateUpdate);
    EXPECT_EQ(testing::idsOf(list->listProxy()), std::vector<std::string>{"b"});
    EXPECT_FALSE(states.needRefreshTotay());
}

// Favourites neither drop the bound proxy's row nor raise Today's reload flag.
TEST_F(ListScreen, FavouritesIgnorePortUpdates) {
    auto& states = GlobalAppStates::shared();
    show(Screen::Favorite);
    list->setRowsForTesting({proxyRow(std::string("a"))});
    states.setNeedRefreshTotay(false);
    post(shell::notification::portStateUpdate, portUpdate(std::string("a")));
    EXPECT_EQ(testing::idsOf(list->listProxy()), std::vector<std::string>{"a"});
    EXPECT_FALSE(states.needRefreshTotay());
}

TEST_F(ListScreen, OnlyTheProxyListGivesUpOnALateReply) {
    for (Screen screen : {Screen::TodayList, Screen::ProxyList}) {
        SCOPED_TRACE(nameOf(screen));
        show(screen);
        // The hung request never answers, so the list is still loading when loadingTimedOut is
        // called, and only the controller's time-out can end it.
        hangNext(screen == Screen::ProxyList ? testbed::paths::ListByAccount : testbed::paths::ListToday);
        controller->setIsSelected(true);
        post(shell::notification::onRefreshListProxy);
        ASSERT_TRUE(fetching());
        controller->loadingTimedOut();
        // The Proxy list stops loading and hides its loading view; Today keeps both on and goes on
        // waiting for its reply.
        EXPECT_EQ(fetching(), screen == Screen::TodayList);
        EXPECT_EQ(list->showLoadingView(), screen == Screen::TodayList);
    }
}

TEST_F(ListScreen, SigningOutEmptiesEveryListTheProxyListIncluded) {
    TodayListViewModel today;
    ProxyFavoriteViewModel favorites;
    ProxyListViewModel proxies;
    // Only the Proxy list gets a controller here, yet the two lists without one must empty as
    // well.
    ListScreenController shown(Screen::ProxyList, &proxies);
    for (ProxyTableViewModel* each : std::initializer_list<ProxyTableViewModel*>{&today, &favorites, &proxies})
        each->setRowsForTesting({proxyRow(std::string("a"))});
    shell::AppDataManager::shared().logout();
    for (ProxyTableViewModel* each : std::initializer_list<ProxyTableViewModel*>{&today, &favorites, &proxies}) {
        SCOPED_TRACE(each->metaObject()->className());
        // Both the raw rows and the shown rows must empty; the check polls because the emptying is
        // not expected at once.
        EXPECT_TRUE(test::waitUntil([&] { return each->listRawProxy().empty() && each->listProxy().empty(); }));
    }
}

}  // namespace
}  // namespace zantaro::lists
