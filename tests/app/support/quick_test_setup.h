// The start the application's Qt Quick Test binaries and screen renders
// share: private XDG folders, secrets in a file, and for QML the software
// renderer, the Basic style, the kit's fonts and the shell's QML types.
#pragma once

#include "kit/base/kit_fonts.h"
#include "shell/base/app_events.h"

#include "app/support/test_home.h"

#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <cstdlib>

namespace zantaro::test {

// Settings, data and secrets go below `home`, never into the user's own.
inline void usePrivateFolders(const QTemporaryDir& home) {
    usePrivateFoldersIn(home.path().toStdString());
}

// Called by a Qt Quick Test binary's setup object as it is made, before the
// application object, which may start threads (on X, its event reader).
inline void usePrivateFoldersOfTheProcess() {
    testHome();
}

// Called once the application object exists.
inline void prepareQuickTests() {
    // A run that checks what only a shader renderer draws asks for OpenGL.
    if (qEnvironmentVariable("ZANTARO_QUICK_TESTS_RENDERER") != QLatin1String("opengl"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    kit::KitFonts::install();
    shell::registerShellQmlTypes();
}

}  // namespace zantaro::test
