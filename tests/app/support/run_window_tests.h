// The main of a GUI test binary on the offscreen platform (unless told
// otherwise) with the software renderer and the Basic style, the shell's
// QML types registered, and the tests' private folders named before the
// application object starts its threads. A QML warning fails the test that
// was running.
#pragma once

#include "app/support/qml_warnings.h"
#include "app/support/test_home.h"
#include "shell/base/app_events.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQuickStyle>
#include <QQuickWindow>

namespace zantaro::test {

inline int runWindowTests(int argc, char** argv) {
    setEnvironmentDefault("QT_QPA_PLATFORM", "offscreen");
    testHome();
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    failOnQmlWarnings();
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    shell::registerShellQmlTypes();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

}  // namespace zantaro::test
