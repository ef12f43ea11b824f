// The application's texts for the main window's QML: `HomeStrings.tr(key)`
// is the "Global" table's text; a literal label that the table lacks is its
// own English text.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

namespace zantaro::home {

class HomeStrings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE static QString tr(const QString& key);
};

}  // namespace zantaro::home
