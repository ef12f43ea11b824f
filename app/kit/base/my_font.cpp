/*
 * Builds QFonts for the kit's text styles: family Lexend Deca, the weight of the style and a whole
 * pixel size, and names the face each style selects.
 */
#include "kit/base/my_font.h"

#include <QtMath>

namespace zantaro::kit {

QFont MyFont::make(TextStyle textStyle, qreal size) {
    QFont font;
    font.setFamilies({family});
    font.setWeight(weight(textStyle));
    // Rounded to whole pixels and kept at least 1, because setPixelSize needs a positive size:
    // 13.6 gives 14, and 0.3 gives 1.
    font.setPixelSize(qMax(1, qRound(size)));
    return font;
}

QFont::Weight MyFont::weight(TextStyle textStyle) {
    switch (textStyle) {
        case Regular:
            return QFont::Normal;
        case Medium:
            return QFont::Medium;
        case SemiBold:
            return QFont::DemiBold;
        case Bold:
            return QFont::Bold;
        case Black:
            return QFont::Black;
    }
    // Reached only for a value outside the enum, which gets Regular's weight.
    return QFont::Normal;
}

QString MyFont::faceName(TextStyle textStyle) {
    switch (textStyle) {
        case Regular:
            return QStringLiteral("LexendDeca-Regular");
        case Medium:
            return QStringLiteral("LexendDeca-Medium");
        case SemiBold:
            return QStringLiteral("LexendDeca-SemiBold");
        case Bold:
            return QStringLiteral("LexendDeca-Bold");
        case Black:
            return QStringLiteral("LexendDeca-Black");
    }
    // A value outside the enum names no face.
    return {};
}

}  // namespace zantaro::kit
