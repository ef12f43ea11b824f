/*
 * Turns one proxy row, a map of the row's fields, into the text its table cell shows. It also
 * gives QML static helpers for a column's cell kind, the online and favourite flags, and whether
 * two rows are the same proxy. Column ids from QML go through columnFromVariant first; an id it
 * does not know gets empty text and the "text" kind.
 */
#include "lists/proxy_cell_text.h"

namespace zantaro::lists {

namespace {

// A key the row lacks gives an empty string.
QString textOf(const QVariantMap& row, const char* key) {
    const QVariant value = row.value(QString::fromLatin1(key));
    return value.isValid() ? value.toString() : QString();
}

// Only a real boolean true counts: a string "true" or the number 1 under the key gives false.
bool flagOf(const QVariant& row, const char* key) {
    const QVariant value = row.toMap().value(QString::fromLatin1(key));
    return value.typeId() == QMetaType::Bool && value.toBool();
}

}  // namespace

QString proxyCellText(ProxyListEnum column, const QVariantMap& row) {
    switch (column) {
        case ProxyListEnum::proxyIp:
            return textOf(row, "ip");
        case ProxyListEnum::ping: {
            const QVariant ping = row.value(QStringLiteral("ping"));
            // A missing ping shows "0", unlike every other missing value, which shows empty text.
            return ping.isValid() ? QString::number(ping.toLongLong()) : QStringLiteral("0");
        }
        case ProxyListEnum::country:
            return textOf(row, "countryCode");
        case ProxyListEnum::state:
            return textOf(row, "state");
        case ProxyListEnum::city:
            return textOf(row, "city");
        case ProxyListEnum::zip:
            return textOf(row, "zipCode");
        case ProxyListEnum::isp:
            return textOf(row, "isp");
        case ProxyListEnum::localPort:
            return textOf(row, "port");
        case ProxyListEnum::note:
            return textOf(row, "note");
        // These two cells show an image rather than text, so their text is empty.
        case ProxyListEnum::online:
        case ProxyListEnum::favorite:
            return {};
    }
    return {};
}

QString ProxyCell::kind(int column) {
    const auto known = columnFromVariant(column);
    if (known == ProxyListEnum::online) return QStringLiteral("online");
    if (known == ProxyListEnum::favorite) return QStringLiteral("favorite");
    return QStringLiteral("text");
}

QString ProxyCell::text(int column, const QVariant& row) {
    const auto known = columnFromVariant(column);
    return known ? proxyCellText(*known, row.toMap()) : QString();
}

bool ProxyCell::isOnline(const QVariant& row) {
    return flagOf(row, "isOnline");
}

bool ProxyCell::isFavorite(const QVariant& row) {
    return flagOf(row, "isFavorite");
}

bool ProxyCell::sameProxy(const QVariant& a, const QVariant& b) {
    const QVariantMap left = a.toMap();
    const QVariantMap right = b.toMap();
    // Rows differ only when exactly one side is missing entirely; two missing rows fall through to
    // the key checks and match there.
    if (a.isValid() != b.isValid()) return false;
    for (const char* key : {"id", "ip"}) {
        const QVariant l = left.value(QString::fromLatin1(key));
        const QVariant r = right.value(QString::fromLatin1(key));
        // A key present on one side only makes the rows differ; present on both, the values are
        // compared as text, so an id 5 and an id "5" match.
        if (l.isValid() != r.isValid() || (l.isValid() && l.toString() != r.toString())) return false;
    }
    return true;
}

}  // namespace zantaro::lists
