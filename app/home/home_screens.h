// The screens of the main window's right-hand pane as one table: the left
// menu's rows, the pane's loader and the bottom bar all read it, so a screen
// added to `HomeMenuItem` and here shows everywhere it should.
#pragma once

#include "home/home_types.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace zantaro::home {

struct HomeScreen {
    HomeMenuItem item;
    // The screen's name in `HomeMenuItem` ("ProxyList").
    const char* name;
    // Its row's title in the left menu; null: the menu has no row for it.
    const QString& (*title)();
    // The row's icon in the left menu.
    const char* iconSelected;
    // The screen's QML, which the pane loads.
    const char* source;
    // The main window model's property that holds the screen's view model;
    // empty for a screen that makes its own.
    const char* viewModel;
    // Whether the bottom bar (the forwarded ports, Refresh) shows under it.
    bool bottomBar;
    // A list screen, which is told that it is the one shown (isSelected).
    bool listScreen;
};

// In the left menu's order; `browser` has no row there and nothing selects it.
const QList<HomeScreen>& homeScreens();
// The row of `item`; the proxy list's for a number that names no screen.
const HomeScreen& homeScreen(int item);

// A row as QML reads it: {item, name, title, iconSelected, source,
// viewModel, bottomBar, listScreen, inMenu}.
QVariantMap screenVariant(const HomeScreen& screen);
QVariantList screenVariants();

}  // namespace zantaro::home
