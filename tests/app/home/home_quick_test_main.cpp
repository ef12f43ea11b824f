// Runs the main window's Qt Quick Test cases (tst_*.qml) with the kit, the
// shell, the main window and its panes' modules, the software renderer and
// the recording fake core, in private XDG folders. `homeTest` lets a case sign
// in and out as the data store does, and lists the popups' table.
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>

#include "app/kit/lists_test_support.h"
#include "app/support/quick_test_setup.h"
#include "app/support/service_address.h"
#include "home/popup_cards.h"
#include "kit/base/kit_fonts.h"
#include "shell/base/app_events.h"
#include "shell/base/notification_names.h"
#include "shell/core_link/core_call_queue.h"
#include "shell/state/app_data_manager.h"
#include "shell/state/global_app_states.h"

#include <cstdlib>

Q_IMPORT_QML_PLUGIN(Zantaro_KitPlugin)
Q_IMPORT_QML_PLUGIN(Zantaro_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Zantaro_HomePlugin)
Q_IMPORT_QML_PLUGIN(Zantaro_ListsPlugin)
Q_IMPORT_QML_PLUGIN(Zantaro_ApiPlugin)
Q_IMPORT_QML_PLUGIN(Zantaro_AccountPlugin)

class HomeTestHelper : public QObject {
    Q_OBJECT

public:
    Q_INVOKABLE void signIn() {
        auto& data = zantaro::shell::AppDataManager::shared();
        data.setAccessToken(zantaro::models::AuthTokenDetail{std::nullopt, "quick-test-access"});
        zantaro::shell::GlobalAppStates::shared().setIsLogin(true);
        zantaro::shell::AppEvents::shared().post(QString::fromLatin1(zantaro::shell::notification::onLogin));
    }
    Q_INVOKABLE void signOut() {
        auto& data = zantaro::shell::AppDataManager::shared();
        data.setAccessToken(std::nullopt);
        data.setRefreshToken(std::nullopt);
        zantaro::shell::GlobalAppStates::shared().setIsLogin(false);
        zantaro::shell::AppEvents::shared().post(QString::fromLatin1(zantaro::shell::notification::onLogout));
    }
    // Every row of the popups' table: {card, name, drawn} (a mark draws nothing).
    Q_INVOKABLE QVariantList popupCards() const {
        QVariantList cards;
        for (const auto& row : zantaro::home::kPopupCards) {
            cards.append(QVariantMap{{QStringLiteral("card"), static_cast<int>(row.card)},
                                     {QStringLiteral("name"), zantaro::home::cardName(row.card)},
                                     {QStringLiteral("drawn"), row.slot != zantaro::home::PopupSlot::Mark}});
        }
        return cards;
    }
    Q_INVOKABLE void resetStates() {
        zantaro::shell::waitForCoreOrder();
        zantaro::shell::GlobalAppStates::shared().resetForTesting();
    }
};

class HomeQuickTestSetup : public QObject {
    Q_OBJECT

public:
    HomeQuickTestSetup() { zantaro::test::usePrivateFoldersOfTheProcess(); }

public slots:
    void applicationAvailable() {
        zantaro::test::prepareQuickTests();
        // The pane's list screens ask the service for their options: a closed
        // loopback port answers at once.
        zantaro::test::useServiceAt(QStringLiteral("http://127.0.0.1:9"));
        zantaro::kit::testing::reportWindowPresses(*qGuiApp);
    }
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral("qrc:/"));
        engine->rootContext()->setContextProperty(QStringLiteral("homeTest"), &helper_);
    }
    void cleanupTestCase() { zantaro::shell::waitForCoreOrder(); }

private:
    HomeTestHelper helper_;
};

QUICK_TEST_MAIN_WITH_SETUP(home_quick_tests, HomeQuickTestSetup)

#include "home_quick_test_main.moc"
