// The main window's small vocabularies: the screens of its right-hand pane,
// the outcome of the environment check and the popups it can show. QML
// reaches enumerators only by capitalised names, so the older two have a
// capitalised twin of each (`HomeMenuItem.ProxyList`,
// `AppAvailableState.None`).
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

namespace zantaro::home {

class HomeMenu : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(HomeMenuItem)
    QML_UNCREATABLE("an enumeration")

public:
    // `browser` has no row in the left menu: nothing selects it.
    enum Item {
        proxyList,
        todayList,
        favorite,
        browser,
        api,
        more,
        ProxyList = proxyList,
        TodayList = todayList,
        Favorite = favorite,
        Browser = browser,
        Api = api,
        More = more,
    };
    Q_ENUM(Item)
};
using HomeMenuItem = HomeMenu::Item;

class AppAvailable : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(AppAvailableState)
    QML_UNCREATABLE("an enumeration")

public:
    enum State { none, error, success, None = none, Error = error, Success = success };
    Q_ENUM(State)
};
using AppAvailableState = AppAvailable::State;

// Every card the main window's popup layer draws, by the slot that holds it
// (popup_cards.h says which, and how each opens and closes): the account slot
// (sign-in to API history), the environment check, the settings failure, the
// input slot (share code to an address open to the network), the busy port
// and the update road; last the mark a forced update leaves on the update
// road's cards, which draws nothing itself. The refund message and the toast
// are notices, not popups: nothing here names them.
class HomePopups : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(HomePopup)
    QML_UNCREATABLE("an enumeration")

public:
    enum Card {
        None,
        SignIn,
        ForwardedPorts,
        SignOut,
        RequireSignIn,
        ApiHistory,
        Environment,
        SettingsFailure,
        ShareCode,
        Note,
        AutoRefresh,
        LanFormat,
        BusyPort,
        UpdateOffer,
        UpdateProgress,
        UpdateDone,
        DownloadFailed,
        ForcedUpdate,
    };
    Q_ENUM(Card)
};
using Popup = HomePopups::Card;

}  // namespace zantaro::home
