/*
 * Converts dropdown rows from QML maps, filters them by search text, and tells whether a row
 * matches the chosen value. The rows model calls the selection test for each row it draws.
 */
#include "kit/dropdowns/drop_down_item_model.h"

#include <QUuid>

namespace zantaro::kit {

QVariantMap DropDownItemModel::toVariant() const {
    return {{QStringLiteral("id"), id}, {QStringLiteral("title"), title}, {QStringLiteral("value"), value}};
}

DropDownItemModel DropDownItemModel::fromVariant(const QVariant& row) {
    const QVariantMap map = row.toMap();
    DropDownItemModel item;
    item.id = map.value(QStringLiteral("id")).toString();
    // As with context-menu entries, an empty id gets a new UUID, so two id-less rows never count
    // as the same row.
    if (item.id.isEmpty()) item.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    item.title = map.value(QStringLiteral("title")).toString();
    item.value = map.value(QStringLiteral("value"));
    return item;
}

DropDownItemList DropDownItemModel::listFromVariant(const QVariant& rows) {
    DropDownItemList items;
    const QVariantList list = rows.toList();
    items.reserve(list.size());
    for (const QVariant& row : list) items.append(fromVariant(row));
    return items;
}

DropDownItemList filterDropDownItems(const DropDownItemList& items, const std::optional<QString>& searchText) {
    if (!searchText) return items;
    // QString::toLower is Unicode's default lowercasing, not the locale's.
    const QString needle = searchText->toLower();
    if (needle.isEmpty()) return items;
    DropDownItemList kept;
    for (const DropDownItemModel& item : items) {
        // Example: a search for "ReD" lowers to "red" and keeps "Bored" and "RED" but drops
        // "Rose".
        if (item.title.toLower().contains(needle)) kept.append(item);
    }
    return kept;
}

bool isDropDownRowSelected(const DropDownItemModel& row, const QVariant& itemSeleted) {
    // An invalid or null chosen value marks no row as selected, not even a row whose own value is
    // null.
    return itemSeleted.isValid() && !itemSeleted.isNull() && row.value == itemSeleted;
}

}  // namespace zantaro::kit
