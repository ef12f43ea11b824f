// Runs the forwarded-ports popup's Qt Quick Test cases with the kit, the
// application and the main window modules, the software renderer and the
// recording fake core, in private XDG folders. `forwardTest` scripts the
// core's forward list and port table and reads the clipboard.
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>
#include <QClipboard>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>

#include "app/support/fake_core.h"
#include "app/support/quick_test_setup.h"
#include "kit/base/kit_fonts.h"
#include "shell/base/app_events.h"
#include "shell/core_link/core_call_queue.h"
#include "shell/state/szantaro_state.h"

#include <cstdlib>

Q_IMPORT_QML_PLUGIN(Zantaro_KitPlugin)
Q_IMPORT_QML_PLUGIN(Zantaro_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Zantaro_HomePlugin)

class ForwardTestHelper : public QObject {
    Q_OBJECT

public:
    Q_INVOKABLE void reset() {
        zantaro::shell::waitForCoreOrder();
        zantaro::test::FakeCore::instance().reset();
    }
    Q_INVOKABLE void setForwardList(const QString& json) {
        zantaro::test::FakeCore::instance().setForwardList(json.toStdString());
    }
    // The ports listed run an instance; the port table is rebuilt from the core.
    Q_INVOKABLE void setRunningPorts(const QVariantList& ports) {
        for (const auto& port : ports) zantaro::test::FakeCore::instance().setInstanceRunning(port.toLongLong(), true);
        bool published = false;
        zantaro::shell::SZantaroState::shared().checkPorts([&published] { published = true; });
        while (!published) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    Q_INVOKABLE void setTestHostResult(qint64 port, bool passed) {
        zantaro::test::FakeCore::instance().setTestHostResult(port, passed);
    }
    // While held, the core's tests wait.
    Q_INVOKABLE void holdTestHost(bool hold) { zantaro::test::FakeCore::instance().holdTestHost(hold); }
    // Where render_forward_list.sh wants the popup's picture; empty otherwise.
    Q_INVOKABLE QString renderPath() const { return qEnvironmentVariable("ZANTARO_RENDER_PNG"); }
    Q_INVOKABLE QString clipboardText() const { return QGuiApplication::clipboard()->text(); }
};

class ForwardQuickTestSetup : public QObject {
    Q_OBJECT

public:
    ForwardQuickTestSetup() { zantaro::test::usePrivateFoldersOfTheProcess(); }

public slots:
    void applicationAvailable() {
        zantaro::test::prepareQuickTests();
    }
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral("qrc:/"));
        engine->rootContext()->setContextProperty(QStringLiteral("forwardTest"), &helper_);
    }
    void cleanupTestCase() { zantaro::shell::waitForCoreOrder(); }

private:
    ForwardTestHelper helper_;
};

QUICK_TEST_MAIN_WITH_SETUP(forward_quick_tests, ForwardQuickTestSetup)

#include "forward_quick_test_main.moc"
