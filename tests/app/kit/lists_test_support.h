// What the dropdown, table and context-menu tests and the gallery need around
// the kit: the demo table model as a QML type, and the window's report of
// every mouse-down that the application window will make.
#pragma once

class QGuiApplication;

namespace zantaro::kit::testing {

// `DemoProxyTable` in the QML module "Zantaro.KitTest" 1.0.
void registerListsTestTypes();

// Posts TapAnyWhere on every left or right mouse-down in any window of the
// application, before the press reaches the item under the pointer.
void reportWindowPresses(QGuiApplication& app);

}  // namespace zantaro::kit::testing
