// Loads the application's window offscreen for a test, through the
// composition root as the application does, and finds its items by object
// name.
#pragma once

#include "main/application.h"

#include "app/support/run_window_tests.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

namespace zantaro::test {

class MainWindowLoader {
public:
    // Null when the window did not load or never showed.
    QQuickWindow* load() {
        engine = std::make_unique<QQmlApplicationEngine>();
        auto* window = app::loadMainWindow(*engine);
        if (window && !QTest::qWaitForWindowExposed(window)) return nullptr;
        return window;
    }

    template <class T = QQuickItem>
    T* child(QQuickWindow* window, const char* name) {
        return window->findChild<T*>(QString::fromLatin1(name));
    }

    std::unique_ptr<QQmlApplicationEngine> engine;
};

}  // namespace zantaro::test
