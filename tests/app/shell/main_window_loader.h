// Loads the application's window (Main.qml) offscreen for a test, the way the
// application does, and finds its items by object name; plus the main of a
// GUI test binary on the offscreen platform with the software renderer.
#pragma once

#include "app_events.h"
#include "window_setup.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>

#include <memory>

namespace zantaro::test {

class MainWindowLoader {
public:
    // Null when the window did not load or never showed.
    QQuickWindow* load() {
        engine = std::make_unique<QQmlApplicationEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
        engine->load(QUrl(QStringLiteral("qrc:/Zantaro/App/Main.qml")));
        if (engine->rootObjects().isEmpty()) return nullptr;
        auto* window = qobject_cast<QQuickWindow*>(engine->rootObjects().first());
        shell::setUpMainWindow(window);
        if (window && !QTest::qWaitForWindowExposed(window)) return nullptr;
        return window;
    }

    template <class T = QQuickItem>
    T* child(QQuickWindow* window, const char* name) {
        return window->findChild<T*>(QString::fromLatin1(name));
    }

    std::unique_ptr<QQmlApplicationEngine> engine;
};

inline int runWindowTests(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    shell::registerShellQmlTypes();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

}  // namespace zantaro::test
