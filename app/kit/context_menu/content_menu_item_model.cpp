/*
 * Converts context-menu entries to and from the plain maps QML passes. Each entry's child list is
 * converted recursively, so a whole menu tree converts in one call.
 */
#include "kit/context_menu/content_menu_item_model.h"

#include <QUuid>

namespace zantaro::kit {

QVariantMap ContentMenuItemModel::toVariant() const {
    return {{QStringLiteral("id"), id},
            {QStringLiteral("title"), title},
            {QStringLiteral("data"), data},
            {QStringLiteral("child"), listToVariant(child)}};
}

ContentMenuItemModel ContentMenuItemModel::fromVariant(const QVariant& entry) {
    // An entry that is not a map reads as an empty map. It gets a fresh id, an empty title,
    // invalid data and no children.
    const QVariantMap map = entry.toMap();
    ContentMenuItemModel item;
    item.id = map.value(QStringLiteral("id")).toString();
    // Because a fresh UUID is made on every read, the same id-less map read twice yields two
    // entries that do not compare equal.
    if (item.id.isEmpty()) item.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    item.title = map.value(QStringLiteral("title")).toString();
    item.data = map.value(QStringLiteral("data"));
    // A missing child key converts to an empty list, which ends the recursion.
    item.child = listFromVariant(map.value(QStringLiteral("child")));
    return item;
}

QList<ContentMenuItemModel> ContentMenuItemModel::listFromVariant(const QVariant& entries) {
    QList<ContentMenuItemModel> items;
    const QVariantList list = entries.toList();
    items.reserve(list.size());
    for (const QVariant& entry : list) items.append(fromVariant(entry));
    return items;
}

QVariantList ContentMenuItemModel::listToVariant(const QList<ContentMenuItemModel>& entries) {
    QVariantList list;
    list.reserve(entries.size());
    for (const ContentMenuItemModel& entry : entries) list.append(entry.toVariant());
    return list;
}

}  // namespace zantaro::kit
