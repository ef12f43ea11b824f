// The application's texts by table and key, for the kit's own pieces and for
// the shell's string tables alike: an installed translation (a QTranslator
// whose context is the table name and whose source text is the key) wins,
// otherwise the English text the caller gives.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

namespace zantaro::kit {

class KitStrings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit KitStrings(QObject* parent = nullptr) : QObject(parent) {}

    static QString lookup(const char* table, const char* key, const char* english);

    Q_INVOKABLE QString text(const QString& table, const QString& key, const QString& english) const;
};

}  // namespace zantaro::kit
