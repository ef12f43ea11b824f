/*
 * Registers the six embedded Lexend Deca faces with the font database once per process, then makes
 * that family at normal weight the application's default font, keeping the platform's size.
 */
#include "kit/base/kit_fonts.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QLoggingCategory>

#include "kit/base/my_font.h"

namespace zantaro::kit {

namespace {
Q_LOGGING_CATEGORY(lcFonts, "zantaro.kit.fonts")
}

QStringList KitFonts::faceFiles() {
    // Built once, with each face name filled into the same pattern: "Bold" gives
    // :/Zantaro/Kit/fonts/LexendDeca-Bold.ttf.
    static const QStringList files = [] {
        QStringList list;
        for (const char* face : {"Light", "Regular", "Medium", "SemiBold", "Bold", "Black"})
            list << QStringLiteral(":/Zantaro/Kit/fonts/LexendDeca-%1.ttf").arg(QLatin1String(face));
        return list;
    }();
    return files;
}

bool KitFonts::install() {
    static bool installed = false;
    static bool allLoaded = false;
    // Later calls load nothing and return the first call's result.
    if (installed) return allLoaded;
    installed = true;

    allLoaded = true;
    for (const QString& file : faceFiles()) {
        // A negative id means the face was not added; the remaining faces still load, and the
        // default font is set even when some fail.
        if (QFontDatabase::addApplicationFont(file) < 0) {
            qCWarning(lcFonts) << "cannot load font face" << file;
            allLoaded = false;
        }
    }

    // Keep the platform's default size; only the face changes.
    QFont appFont = QGuiApplication::font();
    appFont.setFamilies({MyFont::family});
    appFont.setWeight(QFont::Normal);
    QGuiApplication::setFont(appFont);
    return allLoaded;
}

}  // namespace zantaro::kit
