// Runs the account screens' Qt Quick Test cases (tst_*.qml) with the kit,
// the application and the account modules, the software renderer, the
// recording fake core and the testbed as the service (serving the FAQ), in
// private XDG folders.
#include "app/support/quick_test_setup.h"
#include "app/support/service_address.h"
#include "kit/base/kit_fonts.h"
#include "service/api_service_manager.h"
#include "shell/base/app_events.h"
#include "shell/core_link/core_call_queue.h"
#include "shell/state/app_data_manager.h"
#include "shell/state/shell_service_host.h"
#include "testbed/testbed.h"

#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>
#include <QDir>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <cstdlib>

Q_IMPORT_QML_PLUGIN(Zantaro_KitPlugin)
Q_IMPORT_QML_PLUGIN(Zantaro_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Zantaro_AccountPlugin)

class AccountQuickTestSetup : public QObject {
    Q_OBJECT

public:
    AccountQuickTestSetup() { zantaro::test::usePrivateFoldersOfTheProcess(); }

public slots:
    void applicationAvailable() {
        zantaro::test::prepareQuickTests();
        testbed_.start();
        zantaro::shell::installServiceHost();
        zantaro::test::useServiceAt(testbed_);
        zantaro::service::APIServiceManager::shared().setSession(&zantaro::shell::AppDataManager::shared());
    }
    void qmlEngineAvailable(QQmlEngine* engine) { engine->addImportPath(QStringLiteral("qrc:/")); }
    void cleanupTestCase() {
        zantaro::shell::waitForCoreOrder();
        zantaro::service::APIServiceManager::shared().setSession(nullptr);
        testbed_.stop();
    }

private:
    zantaro::testbed::Testbed testbed_;
};

QUICK_TEST_MAIN_WITH_SETUP(account_quick_tests, AccountQuickTestSetup)

#include "account_quick_test_main.moc"
