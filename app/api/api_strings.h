// The API screens' texts: `ApiStrings.tr(key)` is the "Global" table's text,
// and a literal label the table lacks is its own English text.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

namespace zantaro::api {

class ApiStrings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE static QString tr(const QString& key);

    // How a field missing from a history record reads.
    static QString missing() { return QStringLiteral("\u2014"); }
    // The page the Tips button opens.
    Q_INVOKABLE static QString apiGuidePage();
};

}  // namespace zantaro::api
