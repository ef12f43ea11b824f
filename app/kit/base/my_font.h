// The text styles of the interface: each maps to one face of Lexend Deca.
// Screens write `font: MyFont.font(MyFont.Medium, 20)`.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QFont>
#include <QObject>
#include <QString>

namespace zantaro::kit {

class MyFont : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    enum TextStyle { Regular, Medium, SemiBold, Bold, Black };
    Q_ENUM(TextStyle)

    static inline const QString family = QStringLiteral("Lexend Deca");

    explicit MyFont(QObject* parent = nullptr) : QObject(parent) {}

    // `size` is in logical pixels, the unit every layout of the kit uses.
    Q_INVOKABLE QFont font(zantaro::kit::MyFont::TextStyle textStyle, qreal size) const {
        return make(textStyle, size);
    }

    static QFont make(TextStyle textStyle, qreal size);
    static QFont::Weight weight(TextStyle textStyle);
    // The PostScript name of the face a style selects, e.g. "LexendDeca-SemiBold".
    static QString faceName(TextStyle textStyle);
};

}  // namespace zantaro::kit
