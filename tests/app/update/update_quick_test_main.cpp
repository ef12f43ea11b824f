// Runs the update popups' Qt Quick Test cases (tst_*.qml) with the update and
// kit modules, the shell's notifications and the software renderer, in a
// private settings folder.
#include "app_events.h"
#include "kit_fonts.h"

#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>
#include <QDir>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <cstdlib>

Q_IMPORT_QML_PLUGIN(Zantaro_KitPlugin)
Q_IMPORT_QML_PLUGIN(Zantaro_UpdatePlugin)

class UpdateQuickTestSetup : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable() {
        ::setenv("XDG_CONFIG_HOME", QDir(home_.path()).filePath(QStringLiteral("config")).toLocal8Bit().constData(),
                 1);
        ::setenv("XDG_DATA_HOME", QDir(home_.path()).filePath(QStringLiteral("data")).toLocal8Bit().constData(), 1);
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        zantaro::kit::KitFonts::install();
        zantaro::shell::registerShellQmlTypes();
    }
    void qmlEngineAvailable(QQmlEngine* engine) { engine->addImportPath(QStringLiteral("qrc:/")); }

private:
    QTemporaryDir home_;
};

QUICK_TEST_MAIN_WITH_SETUP(update_quick_tests, UpdateQuickTestSetup)

#include "update_quick_test_main.moc"
