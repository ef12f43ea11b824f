// One entry of a context menu: its text, the payload the host acts on when it
// is chosen, and the entries of its child menu. Hosts hand entries in from
// QML as plain objects {title, data, child: [...]}; each gets a fresh id.
#pragma once

#include <QList>
#include <QString>
#include <QVariant>

namespace zantaro::kit {

struct ContentMenuItemModel {
    QString id;
    QString title;
    QVariant data;
    QList<ContentMenuItemModel> child;

    // Entries are the same entry when their ids are.
    friend bool operator==(const ContentMenuItemModel& a, const ContentMenuItemModel& b) { return a.id == b.id; }

    // {id, title, data, child}, as the host's selection handler receives it.
    QVariantMap toVariant() const;
    static ContentMenuItemModel fromVariant(const QVariant& entry);
    static QList<ContentMenuItemModel> listFromVariant(const QVariant& entries);
    static QVariantList listToVariant(const QList<ContentMenuItemModel>& entries);
};

using ContentMenuItemList = QList<ContentMenuItemModel>;

}  // namespace zantaro::kit
