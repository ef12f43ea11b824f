// Runs the kit's Qt Quick Test cases (tst_*.qml) with the kit module, its
// fonts and the software renderer, so they pass without a display or GPU.
// Links that go to the desktop's URL handler are recorded in `desktopUrls`
// instead of opening a browser.
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>
#include <QDesktopServices>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QUrl>

#include "app/kit/lists_test_support.h"
#include "kit/base/kit_fonts.h"

Q_IMPORT_QML_PLUGIN(Zantaro_KitPlugin)

class DesktopUrlRecorder : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList opened READ opened NOTIFY openedChanged)

public:
    QStringList opened() const { return opened_; }
    Q_INVOKABLE void clear() {
        opened_.clear();
        emit openedChanged();
    }

public slots:
    void open(const QUrl& url) {
        opened_.append(url.toString());
        emit openedChanged();
    }

signals:
    void openedChanged();

private:
    QStringList opened_;
};

class KitQuickTestSetup : public QObject {
    Q_OBJECT

public:
    ~KitQuickTestSetup() override {
        for (const char* scheme : kSchemes) QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }

public slots:
    void applicationAvailable() {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        zantaro::kit::KitFonts::install();
        zantaro::kit::testing::registerListsTestTypes();
        zantaro::kit::testing::reportWindowPresses(*qGuiApp);
        for (const char* scheme : kSchemes)
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &recorder_, "open");
    }
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral("qrc:/"));
        engine->rootContext()->setContextProperty(QStringLiteral("desktopUrls"), &recorder_);
    }

private:
    static constexpr const char* kSchemes[] = {"http", "https", "mailto"};
    DesktopUrlRecorder recorder_;
};

QUICK_TEST_MAIN_WITH_SETUP(kit_quick_tests, KitQuickTestSetup)

#include "kit_quick_test_main.moc"
