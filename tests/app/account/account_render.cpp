// Saves the More pane as a reviewer sees it: the Settings tab (automatic
// refresh confirmed, a port check reported) and the Help tab with the
// testbed's FAQ cards. Runs in a real window (see render_account.sh).
// Usage: account_render <output-folder>
#include "app/support/quick_test_setup.h"
#include "app/support/service_address.h"
#include "kit/base/kit_fonts.h"
#include "service/api_service_manager.h"
#include "shell/base/app_events.h"
#include "shell/base/notification_names.h"
#include "shell/core_link/core_call_queue.h"
#include "shell/state/app_data_manager.h"
#include "shell/state/shell_service_host.h"
#include "testbed/testbed.h"

#include <QtQml/qqmlextensionplugin.h>
#include <QDeadlineTimer>
#include <QDir>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <functional>

// These static plugins supply the Zantaro.Kit and Zantaro.Account modules that the inline
// component imports.
Q_IMPORT_QML_PLUGIN(Zantaro_KitPlugin)
Q_IMPORT_QML_PLUGIN(Zantaro_AccountPlugin)

namespace {

// Turns the event loop in slices of at most 20 ms until `done` holds or the deadline passes. It
// returns either way, without saying which.
void spinUntil(const std::function<bool()>& done, int milliseconds) {
    QDeadlineTimer deadline(milliseconds);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void spin(int milliseconds) {
    spinUntil([] { return false; }, milliseconds);
}

}  // namespace

int main(int argc, char** argv) {
    // The private folders are set before the QGuiApplication exists, and the temporary folder is
    // removed when main returns.
    QTemporaryDir home;
    zantaro::test::usePrivateFolders(home);
    QGuiApplication app(argc, argv);
    // A missing output folder exits with 2, and a QML error below exits with 1.
    if (argc < 2) {
        std::fprintf(stderr, "usage: account_render <output-folder>\n");
        return 2;
    }
    const QDir output(QString::fromLocal8Bit(argv[1]));

    zantaro::testbed::Testbed testbed;
    testbed.start();
    zantaro::test::useServiceAt(testbed);
    zantaro::shell::installServiceHost();
    zantaro::service::APIServiceManager::shared().setSession(&zantaro::shell::AppDataManager::shared());
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    zantaro::kit::KitFonts::install();
    zantaro::shell::registerShellQmlTypes();

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import Zantaro.Kit
        import Zantaro.Account
        Window {
            width: 1100; height: 750; visible: true; color: "white"
            property alias pane: pane
            DropdownMenuProvider { anchors.fill: parent; MoreView { id: pane; anchors.fill: parent } }
        })",
                      QUrl());
    QObject* window = component.create();
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    auto* quickWindow = qobject_cast<QQuickWindow*>(window);
    auto* pane = window->property("pane").value<QQuickItem*>();
    // Half a second for the window to show and the pane to load.
    spin(500);

    // Automatic refresh is turned on through the application's event bus, so the Settings picture
    // shows it confirmed.
    zantaro::shell::AppEvents::shared().post(QString::fromLatin1(zantaro::shell::notification::enableAutoRefresh));
    // The Settings view model is reached through the pane's content, then its item, then its
    // viewModel.
    QObject* settings = pane->property("content").value<QObject*>()->property("item").value<QObject*>();
    QObject* model = settings->property("viewModel").value<QObject*>();
    // Saving eight ports produces the reported port check. The wait ends when the model lists
    // eight child port items, or after 10 seconds.
    model->setProperty("portNumber", QStringLiteral("8"));
    QMetaObject::invokeMethod(model, "savePorts");
    spinUntil([&] { return model->property("childPortItems").toStringList().size() == 8; }, 10000);
    spin(300);
    quickWindow->grabWindow().save(output.filePath(QStringLiteral("account-settings.png")));

    // Index 1 selects the pane's Help tab.
    QMetaObject::invokeMethod(pane, "select", Q_ARG(QVariant, QVariant(1)));
    spin(3000);  // the FAQ and its icons over loopback
    quickWindow->grabWindow().save(output.filePath(QStringLiteral("account-help.png")));

    // Teardown runs in reverse of setup: the window goes first, queued core calls finish, the
    // session is cleared, and only then does the testbed stop.
    delete window;
    zantaro::shell::waitForCoreOrder();
    zantaro::service::APIServiceManager::shared().setSession(nullptr);
    testbed.stop();
    return 0;
}
