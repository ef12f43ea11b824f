// Runs the update popups' Qt Quick Test cases (tst_*.qml) with the update and
// kit modules, the shell's notifications and the software renderer, in a
// private settings folder.
#include "kit/base/kit_fonts.h"
#include "shell/base/app_events.h"
#include "app/support/test_home.h"
#include "update/update_services.h"
#include "update/update_verifier.h"

#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>
#include <QDir>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <cstdlib>

Q_IMPORT_QML_PLUGIN(Zantaro_KitPlugin)
Q_IMPORT_QML_PLUGIN(Zantaro_UpdatePlugin)

// A copy that can update itself, as an installed one with its publisher's
// key: the dialogs show every control (the test binary's own folder carries
// no updater installer, and the build may carry no publisher key).
class AcceptingVerifier : public zantaro::update::UpdateVerifier {
public:
    zantaro::update::Verification verify(const QString&) override { return {}; }
};

class ReadyHandOver : public zantaro::update::UpdateHandOver {
public:
    void prepareUpdater(std::function<void(const QString&)> done) override { done(QString()); }
    void requestInstall(const QString&, std::function<void(const zantaro::update::InstallAnswer&)> answer) override {
        answer({true, {}, {}});
    }
};

class UpdateQuickTestSetup : public QObject {
    Q_OBJECT

public:
    // Before the application object, which may start threads.
    UpdateQuickTestSetup() { zantaro::test::testHome(); }

public slots:
    void applicationAvailable() {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        zantaro::kit::KitFonts::install();
        zantaro::shell::registerShellQmlTypes();
        zantaro::update::UpdateServices::shared().handOver = std::make_shared<ReadyHandOver>();
        zantaro::update::UpdateServices::shared().verifier = std::make_shared<AcceptingVerifier>();
    }
    void qmlEngineAvailable(QQmlEngine* engine) { engine->addImportPath(QStringLiteral("qrc:/")); }
};

QUICK_TEST_MAIN_WITH_SETUP(update_quick_tests, UpdateQuickTestSetup)

#include "update_quick_test_main.moc"
