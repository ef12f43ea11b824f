// Renders the API pane to a PNG for reviewers to look at, signed in to an
// in-process testbed (so the filters have options), at the main window's
// pane size: api_screen_render <output.png> [sample]. With "sample" the
// guide's panel is up with the first sample reply. render_api.sh runs it
// under Xvfb.
#include <QtQml/qqmlextensionplugin.h>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include "api_config_view_model.h"
#include "api_service_manager.h"
#include "app_data_manager.h"
#include "app_events.h"
#include "kit_fonts.h"
#include "testbed/testbed.h"

#include <cstdio>
#include <cstdlib>

Q_IMPORT_QML_PLUGIN(Zantaro_KitPlugin)
Q_IMPORT_QML_PLUGIN(Zantaro_AppPlugin)
Q_IMPORT_QML_PLUGIN(Zantaro_ApiPlugin)

namespace {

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

int main(int argc, char** argv) {
    QTemporaryDir home;
    ::setenv("XDG_CONFIG_HOME", QByteArray(home.filePath(QStringLiteral("config")).toUtf8()).constData(), 1);
    ::setenv("XDG_DATA_HOME", QByteArray(home.filePath(QStringLiteral("data")).toUtf8()).constData(), 1);
    ::setenv("ZANTARO_SECRETS_BACKEND", "file", 1);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: api_screen_render <output.png> [sample]\n");
        return 2;
    }
    const QString output = args.at(1);
    const bool sample = args.size() > 2 && args.at(2) == QLatin1String("sample");

    zantaro::testbed::Testbed testbed;
    testbed.start();
    ::setenv("ZANTARO_SERVICE_URL", testbed.restBaseUrl().c_str(), 1);
    auto& data = zantaro::shell::AppDataManager::shared();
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
    QQmlComponent component(&engine);
    component.setData(kPage, QUrl(QStringLiteral("qrc:/api_screen_render.qml")));
    auto* window = qobject_cast<QQuickWindow*>(component.create());
    if (!window) {
        std::fprintf(stderr, "api_screen_render: %s\n", qPrintable(component.errorString()));
        return 1;
    }
    // The filters' options and the sample replies load first.
    QTimer::singleShot(1500, &app, [&] {
        model.selectCountry(QVariantMap{{QStringLiteral("id"), QStringLiteral("us")},
                                        {QStringLiteral("title"), QStringLiteral("US")},
                                        {QStringLiteral("value"), QStringLiteral("US")}});
        model.selectCity(QVariantMap{{QStringLiteral("id"), QStringLiteral("ny")},
                                     {QStringLiteral("title"), QStringLiteral("New York")},
                                     {QStringLiteral("value"), QStringLiteral("New York")}});
        if (sample) model.selectResponseDoc(1);
    });
    QTimer::singleShot(3000, &app, [&] {
        const QImage image = window->grabWindow();
        const bool saved = !image.isNull() && image.save(output);
        std::fprintf(saved ? stdout : stderr, "api_screen_render: %s %s\n", saved ? "wrote" : "could not write",
                     qPrintable(output));
        app.exit(saved ? 0 : 1);
    });
    const int code = app.exec();
    delete window;
    zantaro::service::APIServiceManager::shared().setSession(nullptr);
    return code;
}
