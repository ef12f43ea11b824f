// Renders the API screens to a PNG for reviewers to look at, signed in to an
// in-process testbed (so the filters have options), at the main window's
// pane size: api_screen_render <output.png> [screen|sample|history|detail].
// "sample" raises the guide's panel with a sample reply; "history" shows the
// request history sheet over a log of a few requests, "detail" the proxies
// of its first row. render_api.sh runs it under Xvfb.
#include <QtQml/qqmlextensionplugin.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include "api/api_config_view_model.h"
#include "api/api_history_view_model.h"
#include "app/support/quick_test_setup.h"
#include "app/support/service_address.h"
#include "kit/base/kit_fonts.h"
#include "service/api_service_manager.h"
#include "shell/base/app_events.h"
#include "shell/state/app_data_manager.h"
#include "testbed/testbed.h"

#include <cstdio>
#include <cstdlib>

// Registers the kit, shell and API QML modules as static plugins, so that the pages' "import
// Zantaro.Kit" and "import Zantaro.Api" resolve under the qrc:/ import path.
Q_IMPORT_QML_PLUGIN(Zantaro_KitPlugin)
Q_IMPORT_QML_PLUGIN(Zantaro_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Zantaro_ApiPlugin)

namespace {

// Page for the history and detail modes: the `history` alias exposes the sheet's view model, which
// main reads back through window->property("history") to select a row.
const char* kHistoryPage = R"(
import QtQuick
import Zantaro.Kit
import Zantaro.Api
Window {
    width: 1040
    height: 700
    visible: true
    color: ColorAsset.bgBlurColor
    property alias history: sheet.viewModel
    ApiHistoryView { id: sheet; anchors.centerIn: parent }
}
)";

// A few requests as the core logs them, one of them without a status.
const char* kHistoryLog =
    R"({"request":{"url":"/api/proxy?num=2&country=US&city=New%20York","method":"GET"},"response":{"status_code":200,"content_type":"text/plain"},"source":"manual","proxies":[{"region":"New York","publicIp":"203.0.113.7","city":"New York","ip":"10.1.0.7","proxyId":"1042","id":"5f1c"},{"region":"New York","city":"Buffalo","ip":"10.1.0.9","proxyId":"1077","id":"5f2a"}],"request_time":1765700000000})"
    "\n"
    R"({"request":{"url":"/api/proxy?num=5000","method":"GET"},"response":{"status_code":406,"content_type":"text/plain"},"source":"manual","proxies":null,"request_time":1765700060000})"
    "\n"
    R"({"request":{"url":"/api/proxy?num=1&today&t=2","method":"POST"},"source":"manual","request_time":1765700120000})"
    "\n";

// Page for the screen and sample modes: the config view binds to the `apiModel` context property
// set in main, inside a dropdown provider that hosts its filters' menus.
const char* kPage = R"(
import QtQuick
import Zantaro.Kit
import Zantaro.Api
Window {
    width: 1040
    height: 700
    visible: true
    color: ColorAsset.backgroundColor
    DropdownMenuProvider {
        anchors.fill: parent
        APIConfigView { anchors.fill: parent; viewModel: apiModel }
    }
}
)";

}  // namespace

// Exits with 2 when no output path is given, 1 when the page fails to build or the image can't be
// saved, and 0 once the PNG is written.
int main(int argc, char** argv) {
    QTemporaryDir home;
    // The private folders under `home` are set before the application and the history log path are
    // used; `home` lives until main returns.
    zantaro::test::usePrivateFolders(home);
    // The software renderer is chosen before the QGuiApplication exists, so grabWindow works
    // without a GPU.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: api_screen_render <output.png> [sample]\n");
        return 2;
    }
    const QString output = args.at(1);
    // Any other mode word falls back to the plain screen: "foo" gives sample == false and history
    // == false, so kPage is drawn with no selections beyond the filters.
    const QString mode = args.size() > 2 ? args.at(2) : QStringLiteral("screen");
    const bool sample = mode == QLatin1String("sample");
    const bool history = mode == QLatin1String("history") || mode == QLatin1String("detail");

    // The testbed is started and made the service address before the tokens are set, so the
    // filters' option loads reach it.
    zantaro::testbed::Testbed testbed;
    testbed.start();
    zantaro::test::useServiceAt(testbed);
    auto& data = zantaro::shell::AppDataManager::shared();
    // The data store is handed to the service manager as its session here and taken back at the
    // end, after the window is gone.
    zantaro::service::APIServiceManager::shared().setSession(&data);
    data.setAccessToken(zantaro::models::AuthTokenDetail{std::nullopt, testbed.demoAccount().accessToken});
    data.setRefreshToken(zantaro::models::AuthTokenDetail{std::nullopt, testbed.demoAccount().refreshToken});

    QQuickStyle::setStyle(QStringLiteral("Basic"));
    zantaro::kit::KitFonts::install();
    zantaro::shell::registerShellQmlTypes();
    zantaro::api::APIConfigViewModel model;

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.rootContext()->setContextProperty(QStringLiteral("apiModel"), &model);
    // The log is written before the page is created, so the history sheet reads these three
    // requests when it opens.
    if (history) {
        QFile log(zantaro::api::ApiHistoryViewModel::defaultLogPath());
        QDir().mkpath(QFileInfo(log).path());
        if (log.open(QIODevice::WriteOnly)) log.write(kHistoryLog);
    }
    QQmlComponent component(&engine);
    component.setData(history ? kHistoryPage : kPage, QUrl(QStringLiteral("qrc:/api_screen_render.qml")));
    auto* window = qobject_cast<QQuickWindow*>(component.create());
    if (!window) {
        std::fprintf(stderr, "api_screen_render: %s\n", qPrintable(component.errorString()));
        return 1;
    }
    // The filters' options and the sample replies load first.
    QTimer::singleShot(1500, &app, [&] {
        // At 1.5 s the filters are set to US, then to New York within it; sample mode also raises
        // response doc 1.
        model.selectCountry(QVariantMap{{QStringLiteral("id"), QStringLiteral("us")},
                                        {QStringLiteral("title"), QStringLiteral("US")},
                                        {QStringLiteral("value"), QStringLiteral("US")}});
        model.selectCity(QVariantMap{{QStringLiteral("id"), QStringLiteral("ny")},
                                     {QStringLiteral("title"), QStringLiteral("New York")},
                                     {QStringLiteral("value"), QStringLiteral("New York")}});
        if (sample) model.selectResponseDoc(1);
        if (mode == QLatin1String("detail")) {
            // Detail mode selects row 0 of the history model; if the alias yields no model,
            // nothing is selected and the plain sheet is drawn.
            if (auto* sheet = window->property("history").value<zantaro::api::ApiHistoryViewModel*>()) sheet->selectRow(0);
        }
    });
    // The grab at 3 s leaves 1.5 s after the selections for the panels to draw; a null image
    // counts as a failed write.
    QTimer::singleShot(3000, &app, [&] {
        const QImage image = window->grabWindow();
        const bool saved = !image.isNull() && image.save(output);
        std::fprintf(saved ? stdout : stderr, "api_screen_render: %s %s\n", saved ? "wrote" : "could not write",
                     qPrintable(output));
        app.exit(saved ? 0 : 1);
    });
    const int code = app.exec();
    // The window is deleted before the session is cleared and before the engine, model and testbed
    // go out of scope.
    delete window;
    zantaro::service::APIServiceManager::shared().setSession(nullptr);
    return code;
}
