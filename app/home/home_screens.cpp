/*
 * Holds the home window's screens in one static table, built on the first call. The left menu, the
 * window and QML read it through `homeScreen` and `screenVariant`. A row with a null title has no
 * menu entry, yet it is still a screen.
 */
#include "home/home_screens.h"

#include "shell/base/l10n.h"

namespace zantaro::home {

const QList<HomeScreen>& homeScreens() {
    namespace text = shell::L10n::Global;
    static const QList<HomeScreen> screens = {
        {HomeMenuItem::proxyList, "ProxyList", &text::proxyList, "ic_proxy_list_black",
         "qrc:/Zantaro/Lists/ProxyListView.qml", "viewModelProxyList", true, true},
        {HomeMenuItem::todayList, "TodayList", &text::todayList, "ic_todo_list_black",
         "qrc:/Zantaro/Lists/TodayListView.qml", "viewModelTodayList", true, true},
        {HomeMenuItem::favorite, "Favorite", &text::favorite, "ic_favotite_black",
         "qrc:/Zantaro/Lists/ProxyFavoriteView.qml", "viewModelFavorite", true, true},
        {HomeMenuItem::browser, "Browser", nullptr, "", "qrc:/Zantaro/Account/SettingsView.qml", "", true, false},
        {HomeMenuItem::api, "Api", &text::titleApi, "ic_setting_black", "qrc:/Zantaro/Api/APIConfigView.qml",
         "viewModelApi", false, false},
        {HomeMenuItem::more, "More", &text::more, "ic_more_black", "qrc:/Zantaro/Account/MoreView.qml", "", false,
         false},
    };
    return screens;
}

const HomeScreen& homeScreen(int item) {
    for (const HomeScreen& screen : homeScreens()) {
        if (screen.item == item) return screen;
    }
    // An unknown item falls back to the first row, so callers always get a screen, here the proxy
    // list.
    return homeScreens().front();
}

QVariantMap screenVariant(const HomeScreen& screen) {
    return {{QStringLiteral("item"), static_cast<int>(screen.item)},
            {QStringLiteral("name"), QString::fromLatin1(screen.name)},
            {QStringLiteral("title"), screen.title ? screen.title() : QString()},
            {QStringLiteral("iconSelected"), QString::fromLatin1(screen.iconSelected)},
            {QStringLiteral("source"), QString::fromLatin1(screen.source)},
            {QStringLiteral("viewModel"), QString::fromLatin1(screen.viewModel)},
            {QStringLiteral("bottomBar"), screen.bottomBar},
            {QStringLiteral("listScreen"), screen.listScreen},
            {QStringLiteral("inMenu"), screen.title != nullptr}};
}

// Every row is included, also those without a menu entry; `inMenu` tells them apart.
QVariantList screenVariants() {
    QVariantList rows;
    for (const HomeScreen& screen : homeScreens()) rows.append(screenVariant(screen));
    return rows;
}

}  // namespace zantaro::home
