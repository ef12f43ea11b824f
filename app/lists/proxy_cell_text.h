// What a proxy table cell shows for its column: the row's value unchanged,
// "0" for a missing ping, empty text for any other missing value. Rows are
// the plain objects QML holds (see proxyRowVariant); no row at all shows as
// a row with every value missing.
#pragma once

#include "lists/proxy_list_enum.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QVariantMap>

namespace zantaro::lists {

QString proxyCellText(ProxyListEnum column, const QVariantMap& row);

// The same rules for QML, with the two cells that show an image.
class ProxyCell : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // "online" (the online mark), "favorite" (the star group) or "text".
    Q_INVOKABLE static QString kind(int column);
    Q_INVOKABLE static QString text(int column, const QVariant& row);
    Q_INVOKABLE static bool isOnline(const QVariant& row);
    Q_INVOKABLE static bool isFavorite(const QVariant& row);
    // Rows are the same proxy when their ids and ips are equal (missing
    // equals missing).
    static bool sameProxy(const QVariant& a, const QVariant& b);
};

}  // namespace zantaro::lists
