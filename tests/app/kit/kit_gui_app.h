// The one QGuiApplication of a kit test process: offscreen unless the caller
// chose a platform, software-rendered, with the kit's fonts installed.
#pragma once

#include <QFont>
#include <QGuiApplication>
#include <QQuickWindow>

#include "kit/base/kit_fonts.h"

#include "support/process_environment.h"

namespace zantaro::kit::testing {

struct KitGuiApp {
    QGuiApplication* app = nullptr;
    QFont platformFont;  // the application font before the kit replaced it
    bool fontsInstalled = false;
};

inline const KitGuiApp& kitGuiApp() {
    static const KitGuiApp instance = [] {
        test::setEnvironmentDefault("QT_QPA_PLATFORM", "offscreen");
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        static int argc = 1;
        static char name[] = "kit_tests";
        static char* argv[] = {name, nullptr};
        KitGuiApp made;
        made.app = new QGuiApplication(argc, argv);  // leaked on purpose: lives until exit
        made.platformFont = QGuiApplication::font();
        made.fontsInstalled = KitFonts::install();
        return made;
    }();
    return instance;
}

}  // namespace zantaro::kit::testing
