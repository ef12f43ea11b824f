// Runs the API screens' Qt Quick Test cases (tst_*.qml) with the kit, the
// application and the API modules, the software renderer and the recording
// fake core, in private XDG folders. `apiModel` is the screen's model;
// `apiTest` signs in and out as the data store does, writes the history
// log and reads the core calls. The service is a closed loopback port, so option loads fail fast.
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>

#include "api/api_config_view_model.h"
#include "api/api_history_view_model.h"
#include "app/kit/lists_test_support.h"
#include "app/support/fake_core.h"
#include "app/support/quick_test_setup.h"
#include "app/support/service_address.h"
#include "kit/base/kit_fonts.h"
#include "shell/base/app_events.h"
#include "shell/core_link/core_call_queue.h"
#include "shell/state/app_data_manager.h"
#include "shell/state/global_app_states.h"

#include <cstdlib>
#include <memory>

Q_IMPORT_QML_PLUGIN(Zantaro_KitPlugin)
Q_IMPORT_QML_PLUGIN(Zantaro_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Zantaro_ApiPlugin)

class ApiTestHelper : public QObject {
    Q_OBJECT

public:
    Q_INVOKABLE void signIn() {
        zantaro::shell::AppDataManager::shared().setAccessToken(
            zantaro::models::AuthTokenDetail{std::nullopt, "quick-test-access"});
    }
    Q_INVOKABLE void signOut() { zantaro::shell::AppDataManager::shared().setAccessToken(std::nullopt); }
    Q_INVOKABLE void reset() {
        zantaro::shell::waitForCoreOrder();
        zantaro::test::FakeCore::instance().reset();
        zantaro::shell::GlobalAppStates::shared().resetForTesting();
    }
    // Puts `text` in the history log where the core writes it.
    Q_INVOKABLE void writeHistory(const QString& text) {
        QFile file(zantaro::api::ApiHistoryViewModel::defaultLogPath());
        QDir().mkpath(QFileInfo(file).path());
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(text.toUtf8());
    }
    // How many times the core was called by `name` so far.
    Q_INVOKABLE int coreCalls(const QString& name) {
        zantaro::shell::waitForCoreOrder();
        return static_cast<int>(zantaro::test::FakeCore::instance().callsTo(name.toStdString()).size());
    }
};

class ApiQuickTestSetup : public QObject {
    Q_OBJECT

public:
    ApiQuickTestSetup() { zantaro::test::usePrivateFoldersOfTheProcess(); }

public slots:
    void applicationAvailable() {
        zantaro::test::prepareQuickTests();
        zantaro::test::useServiceAt(QStringLiteral("http://127.0.0.1:9"));
        zantaro::kit::testing::reportWindowPresses(*qGuiApp);
        model_ = std::make_unique<zantaro::api::APIConfigViewModel>();
    }
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral("qrc:/"));
        engine->rootContext()->setContextProperty(QStringLiteral("apiTest"), &helper_);
        engine->rootContext()->setContextProperty(QStringLiteral("apiModel"), model_.get());
    }
    void cleanupTestCase() { zantaro::shell::waitForCoreOrder(); }

private:
    ApiTestHelper helper_;
    std::unique_ptr<zantaro::api::APIConfigViewModel> model_;
};

QUICK_TEST_MAIN_WITH_SETUP(api_quick_tests, ApiQuickTestSetup)

#include "api_quick_test_main.moc"
