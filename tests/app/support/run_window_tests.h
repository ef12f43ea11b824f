// The main of a GUI test binary on the offscreen platform (unless told
// otherwise) with the software renderer and the Basic style, the shell's
// QML types registered. A QML warning fails the test that was running.
#pragma once

#include "app/support/qml_warnings.h"
#include "shell/base/app_events.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQuickStyle>
#include <QQuickWindow>

namespace zantaro::test {

inline int runWindowTests(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    failOnQmlWarnings();
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    shell::registerShellQmlTypes();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

}  // namespace zantaro::test
