/*
 * Holds the main window and the kind of window on show, with signals for changes to each. It also
 * maps OpenWindows to text and back, and the names round-trip through allOpenWindows.
 */
#include "shell/window/window_mgr.h"

#include "kit/base/assign_if_changed.h"
#include "shell/base/main_thread.h"

namespace zantaro::shell {

QString openWindowsText(OpenWindows window) {
    switch (window) {
        case OpenWindows::LoginView:
            return QStringLiteral("LoginView");
        case OpenWindows::MainView:
            return QStringLiteral("MainView");
        case OpenWindows::SpashView:
            return QStringLiteral("SpashView");
    }
    // Only for a value outside the three enumerators.
    return {};
}

std::optional<OpenWindows> openWindowsFromText(const QString& text) {
    for (OpenWindows window : allOpenWindows) {
        // A linear search over the three names, so "MainView" gives MainView while "mainview"
        // matches nothing.
        if (openWindowsText(window) == text) return window;
    }
    return std::nullopt;
}

WindowMgr& WindowMgr::shared() {
    // Kept in a function-local static, so it is built once, on the first call.
    static auto* manager = onMainThread(new WindowMgr);
    return *manager;
}

WindowMgr::WindowMgr() {
    // The field starts as LoginView, so this changes it and the manager starts at MainView.
    setCurrentWindow(OpenWindows::MainView);
}

void WindowMgr::setNsWindow(QQuickWindow* window) {
    // The signal goes out only when assignIfChanged reports a change, so setting the same window
    // twice emits once.
    if (kit::assignIfChanged(nsWindow_, window)) emit nsWindowChanged();
}

void WindowMgr::setCurrentWindow(OpenWindows window) {
    if (kit::assignIfChanged(currentWindow_, window)) emit currentWindowChanged();
}

}  // namespace zantaro::shell
