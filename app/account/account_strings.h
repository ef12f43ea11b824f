// The texts of the account screens for QML: `AccountStrings.tr(key)` is the
// "Global" table's text and `AccountStrings.login(key)` the "Login" table's;
// a literal label that a table lacks is its own English text.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

namespace zantaro::account {

class AccountStrings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE static QString tr(const QString& key);
    Q_INVOKABLE static QString login(const QString& key);
};

}  // namespace zantaro::account
