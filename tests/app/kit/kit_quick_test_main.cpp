// Runs the kit's Qt Quick Test cases (tst_*.qml) with the kit module, its
// fonts and the software renderer, so they pass without a display or GPU.
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>
#include <QQmlEngine>
#include <QQuickWindow>

#include "kit_fonts.h"

Q_IMPORT_QML_PLUGIN(Zantaro_KitPlugin)

class KitQuickTestSetup : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable() {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        zantaro::kit::KitFonts::install();
    }
    void qmlEngineAvailable(QQmlEngine* engine) { engine->addImportPath(QStringLiteral("qrc:/")); }
};

QUICK_TEST_MAIN_WITH_SETUP(kit_quick_tests, KitQuickTestSetup)

#include "kit_quick_test_main.moc"
