#include "application.h"

#include "api_service_manager.h"
#include "app_data_manager.h"
#include "app_delegate.h"
#include "app_events.h"
#include "app_folders.h"
#include "clean_exit.h"
#include "crash_hook.h"
#include "demo_sign_in.h"
#include "quit_signals.h"
#include "shell_service_host.h"
#include "single_instance.h"
#include "window_setup.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>

#include <cstdio>

namespace zantaro::shell {

int runApplication(int argc, char** argv) {
    // Before the first thread starts, so every thread inherits the mask.
    blockQuitSignals();
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Zantaro"));
    // A second launch hands over to the running one before it touches the
    // core, the settings or the data file.
    SingleInstance instance;
    if (!instance.claim()) return 0;
    quitOnSignals(&app);
    // However the application ends, it ends as closing the window does.
    leaveCleanlyOnQuit(app);
    platform::installCrashHook(platform::dataFolder() / "crashes");
    QQmlApplicationEngine engine;
    QQuickWindow* window = startMainWindow(engine);
    if (!window) {
        std::fprintf(stderr, "zantaro: the main window did not load\n");
        return 1;
    }
    QObject::connect(&instance, &SingleInstance::raiseRequested, window, raiseMainWindow);
    return QGuiApplication::exec();
}

QQuickWindow* startMainWindow(QQmlApplicationEngine& engine) {
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    registerShellQmlTypes();

    installServiceHost();
    service::APIServiceManager::shared().setSession(&AppDataManager::shared());
    // Lives for the run, as the platform's delegate would.
    auto* delegate = new AppDelegate;
    delegate->applicationDidFinishLaunching();

    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.load(QUrl(QStringLiteral("qrc:/Zantaro/App/Main.qml")));
    auto* window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (!window) return nullptr;
    setUpMainWindow(window);
    signInDemoAccountIfAsked();
    return window;
}

}  // namespace zantaro::shell
