// Runs the kit's Qt Quick Test cases (tst_*.qml) with the kit module, its
// fonts and the software renderer, so they pass without a display or GPU.
// Links that go to the desktop's URL handler are recorded in `desktopUrls`
// instead of opening a browser; `linkOpener` stands in for the opener the
// application installs for the kit's links.
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>
#include <QDesktopServices>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QUrl>

#include "app/kit/lists_test_support.h"
#include "kit/base/kit_fonts.h"
#include "kit/base/link_url.h"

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

// The application's opener of the kit's links, while a test installs it.
class LinkOpenerRecorder : public DesktopUrlRecorder {
    Q_OBJECT

public:
    Q_INVOKABLE void install() {
        zantaro::kit::LinkUrl::setOpener([this](const QUrl& url) {
            open(url);
            return true;
        });
    }
    Q_INVOKABLE void uninstall() { zantaro::kit::LinkUrl::setOpener({}); }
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
        engine->rootContext()->setContextProperty(QStringLiteral("linkOpener"), &opener_);
    }

private:
    static constexpr const char* kSchemes[] = {"http", "https", "mailto"};
    DesktopUrlRecorder recorder_;
    LinkOpenerRecorder opener_;
};

QUICK_TEST_MAIN_WITH_SETUP(kit_quick_tests, KitQuickTestSetup)

#include "kit_quick_test_main.moc"
