// What turns the application's events into work for one list screen while
// it is on screen: its appearance, sign-in, the reload requests, the core's
// port updates and the loading logo's time-out. The three screens differ
// only in which events they follow; the tables below are the whole of it.
//
//  event                  Today list            Favourites            Proxy list
//  appearance             fetch if flagged      fetch if flagged      fetch if flagged or empty
//                         and signed in         and signed in         (app ready)
//  "onLogin"              clear flag, fetch     clear flag, fetch     -
//  isLogin turns true     -                     -                     fetch
//  "needRefreshToday"     fetch                 -                     -
//  "portStateUpdate"      re-merge the ports    -                     drop the bound proxy, Today reloads
//  "onRefreshListProxy"   fetch if selected     fetch if selected     fetch if selected
//  "onGetPlanSuccess"     -                     -                     fetch if empty (app ready)
//  app turns ready        -                     -                     fetch if empty
//  "onRefreshProxy"       -                     -                     fetch (app ready)
//  logo's 20 s time-out   -                     -                     end the loading state
//
// Signing out empties every list in the view models themselves, and the
// favourites take saved notes there too, so both hold while a list is off
// screen. Main thread only.
#pragma once

#include "lists/proxy_table_view_model.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

namespace zantaro::lists {

class ListScreenController : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    enum class Screen { TodayList, Favorite, ProxyList };
    Q_ENUM(Screen)

private:
    Q_PROPERTY(Screen screen READ screen WRITE setScreen NOTIFY screenChanged)
    Q_PROPERTY(zantaro::lists::ProxyTableViewModel* viewModel READ viewModel WRITE setViewModel NOTIFY viewModelChanged)
    // The main window's selected menu item is this screen's.
    Q_PROPERTY(bool isSelected READ isSelected WRITE setIsSelected NOTIFY isSelectedChanged)

public:
    explicit ListScreenController(QObject* parent = nullptr);
    ListScreenController(Screen screen, ProxyTableViewModel* viewModel, QObject* parent = nullptr);

    Screen screen() const { return screen_; }
    void setScreen(Screen screen);
    ProxyTableViewModel* viewModel() const { return viewModel_; }
    void setViewModel(ProxyTableViewModel* viewModel);
    bool isSelected() const { return isSelected_; }
    void setIsSelected(bool selected);

    // Each time the screen is shown.
    Q_INVOKABLE void appear();
    // The loading logo waited 20 s for a reply.
    Q_INVOKABLE void loadingTimedOut();

signals:
    void screenChanged();
    void viewModelChanged();
    void isSelectedChanged();

private:
    void observe(const char* name, void (ListScreenController::*handler)(const QVariantMap&));
    void onLogin(const QVariantMap&);
    void onNeedRefreshToday(const QVariantMap&);
    void onPortStateUpdate(const QVariantMap& info);
    void onRefreshListProxy(const QVariantMap&);
    void onGetPlanSuccess(const QVariantMap&);
    void onRefreshProxy(const QVariantMap&);
    void onIsLoginChanged();
    void onAppReadyChanged();

    // The view model as the list it must be for this screen; none otherwise.
    template <class List>
    List* as() const {
        return qobject_cast<List*>(viewModel_.data());
    }
    void fetch();
    // The reload flag of GlobalAppStates this screen consumes (none for the
    // Proxy list, which has its own on the view model).
    bool reloadFlag() const;
    void clearReloadFlag();
    static bool appReady();

    Screen screen_ = Screen::TodayList;
    QPointer<ProxyTableViewModel> viewModel_;
    bool isSelected_ = false;
};

}  // namespace zantaro::lists
