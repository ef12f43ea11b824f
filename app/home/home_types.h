// The main window's small vocabularies: the screens of its right-hand pane
// and the outcome of the environment check. QML reaches enumerators only
// by capitalised names, so each has its capitalised twin there
// (`HomeMenuItem.ProxyList`, `AppAvailableState.None`).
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

}  // namespace zantaro::home
