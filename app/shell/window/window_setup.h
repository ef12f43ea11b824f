// What the main window gets once the engine has made it: the window manager
// keeps it, and every left or right mouse-down anywhere in it is announced as
// "onTapAnyWhere" (so open menus close) before it reaches the item under the
// pointer.
#pragma once

class QQuickWindow;

namespace zantaro::shell {

void setUpMainWindow(QQuickWindow* window);

}  // namespace zantaro::shell
