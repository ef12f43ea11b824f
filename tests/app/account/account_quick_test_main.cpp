// Runs the account screens' Qt Quick Test cases (tst_*.qml) with the kit,
// the application and the account modules, the software renderer and the
// recording fake core, in private XDG folders. The service is a closed port
// on loopback, so a sign-in that gets sent fails at once.
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>

#include "app_events.h"
#include "core_call_queue.h"
#include "kit_fonts.h"

#include <cstdlib>

Q_IMPORT_QML_PLUGIN(Zantaro_KitPlugin)
Q_IMPORT_QML_PLUGIN(Zantaro_AppPlugin)
Q_IMPORT_QML_PLUGIN(Zantaro_AccountPlugin)

class AccountQuickTestSetup : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable() {
        ::setenv("XDG_CONFIG_HOME", QByteArray(home_.filePath("config").toUtf8()).constData(), 1);
        ::setenv("XDG_DATA_HOME", QByteArray(home_.filePath("data").toUtf8()).constData(), 1);
        ::setenv("ZANTARO_SECRETS_BACKEND", "file", 1);
        ::setenv("ZANTARO_SERVICE_URL", "http://127.0.0.1:9", 1);
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        zantaro::kit::KitFonts::install();
        zantaro::shell::registerShellQmlTypes();
    }
    void qmlEngineAvailable(QQmlEngine* engine) { engine->addImportPath(QStringLiteral("qrc:/")); }
    void cleanupTestCase() { zantaro::shell::waitForCoreOrder(); }

private:
    QTemporaryDir home_;
};

QUICK_TEST_MAIN_WITH_SETUP(account_quick_tests, AccountQuickTestSetup)

#include "account_quick_test_main.moc"
