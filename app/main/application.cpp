#include "main/application.h"

#include "app_folders.h"
#include "crash_hook.h"
#include "log_text.h"
#include "kit/base/link_url.h"
#include "service/api_service_manager.h"
#include "shell/base/app_events.h"
#include "shell/state/app_data_manager.h"
#include "shell/state/demo_sign_in.h"
#include "shell/state/shell_service_host.h"
#include "shell/state/web_pages.h"
#include "shell/window/app_delegate.h"
#include "shell/window/clean_exit.h"
#include "shell/window/external_links.h"
#include "shell/window/quit_signals.h"
#include "shell/window/single_instance.h"
#include "shell/window/window_setup.h"
#include "update/update_services.h"

#include <QtQml/qqmlextensionplugin.h>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>

#include <cstdio>

// Every QML module of the application, imported here alone: the window
// brings the screens along wherever the root is linked.
Q_IMPORT_QML_PLUGIN(Zantaro_KitPlugin)
Q_IMPORT_QML_PLUGIN(Zantaro_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Zantaro_HomePlugin)
Q_IMPORT_QML_PLUGIN(Zantaro_ListsPlugin)
Q_IMPORT_QML_PLUGIN(Zantaro_ApiPlugin)
Q_IMPORT_QML_PLUGIN(Zantaro_AccountPlugin)
Q_IMPORT_QML_PLUGIN(Zantaro_UpdatePlugin)

namespace zantaro::app {

int runApplication(int argc, char** argv) {
    // Before the first thread starts, so every thread inherits the mask.
    shell::blockQuitSignals();
    timeQtLines();
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Zantaro"));
    // A second launch hands over to the running one before it touches the
    // core, the settings or the data file.
    shell::SingleInstance instance;
    if (!instance.claim()) return 0;
    shell::quitOnSignals(&app);
    // The browser the application opens links in holds nothing of it.
    shell::openLinksThrough();
    // However the application ends, it ends as closing the window does.
    shell::leaveCleanlyOnQuit(app);
    platform::installCrashHook(platform::dataFolder() / "crashes");
    QQmlApplicationEngine engine;
    QQuickWindow* window = startMainWindow(engine, shell::demoAccountAsked());
    if (!window) {
        std::fprintf(stderr, "zantaro: the main window did not load\n");
        return 1;
    }
    QObject::connect(&instance, &shell::SingleInstance::raiseRequested, window, shell::raiseMainWindow);
    return QGuiApplication::exec();
}

void timeQtLines() {
    qSetMessagePattern(QString::fromLatin1(platform::kLineTimePattern) +
                       QStringLiteral("%{if-category}%{category}: %{endif}%{message}"));
}

QQuickWindow* startMainWindow(QQmlApplicationEngine& engine, const std::optional<shell::DemoAccount>& demo) {
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    shell::registerShellQmlTypes();
    // Links in the kit's rich text open as every other page does.
    kit::LinkUrl::setOpener([](const QUrl& page) { return shell::WebPages::shared().open(page); });

    shell::installServiceHost();
    service::APIServiceManager::shared().setSession(&shell::AppDataManager::shared());
    connectUpdateRoad();
    // Lives for the run, as the platform's delegate would.
    auto* delegate = new shell::AppDelegate;
    delegate->applicationDidFinishLaunching();

    QQuickWindow* window = loadMainWindow(engine);
    if (!window) return nullptr;
    if (demo) shell::signInDemoAccount(*demo);
    return window;
}

QQuickWindow* loadMainWindow(QQmlApplicationEngine& engine) {
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.load(QUrl(QStringLiteral("qrc:/Zantaro/Main/Main.qml")));
    auto* window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (!window) return nullptr;
    shell::setUpMainWindow(window);
    return window;
}

void connectUpdateRoad() {
    update::UpdateServices::shared().versionRecord = [] { return shell::AppDataManager::shared().appVersion(); };
}

}  // namespace zantaro::app
