// Renders the kit gallery page to a PNG: kit_gallery <output.png>.
// tests/app/kit/render_gallery.sh runs it under Xvfb; CTest runs it offscreen.
#include <QtQml/qqmlextensionplugin.h>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>

#include "app/kit/lists_test_support.h"
#include "kit/base/kit_fonts.h"

Q_IMPORT_QML_PLUGIN(Zantaro_KitPlugin)

int main(int argc, char** argv) {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: kit_gallery <output.png>\n");
        return 2;
    }
    const QString output = args.at(1);
    zantaro::kit::KitFonts::install();
    zantaro::kit::testing::registerListsTestTypes();

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.load(QUrl(QStringLiteral("qrc:/gallery/Gallery.qml")));
    auto* window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (!window) {
        std::fprintf(stderr, "kit_gallery: the gallery page did not load\n");
        return 1;
    }

    // Grab once the first frames are out and images have decoded, or when the
    // page says (its `grabDelay`, in ms after the first frame), so animated
    // pieces can be caught mid-way.
    const QVariant pageDelay = window->property("grabDelay");
    const int grabDelay = pageDelay.isValid() ? pageDelay.toInt() : 400;
    bool grabbed = false;
    QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&] {
        if (grabbed) return;
        grabbed = true;
        QTimer::singleShot(grabDelay, &app, [&] {
            const QImage image = window->grabWindow();
            const bool saved = !image.isNull() && image.save(output);
            std::fprintf(saved ? stdout : stderr, "kit_gallery: %s %s\n", saved ? "wrote" : "could not write",
                         qPrintable(output));
            app.exit(saved ? 0 : 1);
        });
    });
    QTimer::singleShot(20000, &app, [&] {
        std::fprintf(stderr, "kit_gallery: no frame was rendered\n");
        app.exit(1);
    });
    return app.exec();
}
